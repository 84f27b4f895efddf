// A row of controls that wraps onto further rows when the window is narrower than the row, so
// that a tool bar never makes a window wider than what it shows. GUI thread.
#pragma once

#include <QLayout>
#include <QList>

namespace tellur::ui {

class FlowLayout final : public QLayout {
public:
    explicit FlowLayout(QWidget* parent, int spacing = 1);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    // A fixed gap before the next control.
    void addSpacing(int width);
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Lays the items out in rect (or only measures when place is false); the height used.
    int arrange(const QRect& rect, bool place) const;

    QList<QLayoutItem*> m_items;
};

} // namespace tellur::ui
