// "Picture information": the facts of one picture or movie file, a caption and its value per row,
// in a small window of its own that stays open beside the window it was asked from.
//
// GUI thread; the Qt parent owns it, and it deletes itself when closed.
#pragma once

#include <QString>
#include <QWidget>

#include <utility>
#include <vector>

class QGridLayout;

namespace tellur::ui {

class PictureInformationWindow : public QWidget {
    Q_OBJECT
public:
    using Rows = std::vector<std::pair<QString, QString>>; // caption ("Width:"), value
    PictureInformationWindow(const Rows& rows, QWidget* parent);

    // The value shown beside a caption; empty when there is no such row.
    QString value(const QString& caption) const;

private:
    Rows m_rows;
};

} // namespace tellur::ui
