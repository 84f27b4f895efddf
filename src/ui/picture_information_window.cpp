/*
 * Builds the picture information window as a grid of caption and value labels from its own copy of
 * the rows, with a centred OK button below that closes the window and so deletes it; value() looks
 * a caption up in that copy.
 */
#include "ui/picture_information_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace tellur::ui {

PictureInformationWindow::PictureInformationWindow(const Rows& rows, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_rows(rows)
{
    setObjectName("TPicinfo");
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle("Picture information");
    auto* grid = new QGridLayout(this);
    int r = 0;
    for (const auto& [caption, text] : m_rows) {
        grid->addWidget(new QLabel(caption, this), r, 0);
        auto* v = new QLabel(text, this);
        // Values can be selected with the mouse; captions cannot.
        v->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(v, r, 1);
        ++r;
    }
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OKButton");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    grid->addWidget(ok, r, 0, 1, 2, Qt::AlignHCenter);
    // The value column takes all extra width.
    grid->setColumnStretch(1, 1);
}

QString PictureInformationWindow::value(const QString& caption) const
{
    // With repeated captions the first row wins.
    for (const auto& [c, v] : m_rows)
        if (c == caption)
            return v;
    return {};
}

} // namespace tellur::ui
