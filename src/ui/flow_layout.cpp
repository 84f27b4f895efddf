/*
 * Lays its items out left to right and wraps them onto new rows when the width runs out. arrange
 * both measures and places: heightForWidth calls it to measure a width and setGeometry to move the
 * items, so the two agree. Items whose isEmpty is true, such as hidden widgets, are skipped when
 * rows are sized and placed, while spacers count. The layout owns its items and deletes them when
 * destroyed.
 */
#include "ui/flow_layout.h"

#include <QSpacerItem>
#include <QWidget>

#include <algorithm>

namespace tellur::ui {

namespace {

// A spacer counts as empty, yet it keeps its gap.
bool hidden(const QLayoutItem* item)
{
    return item->isEmpty() && !dynamic_cast<const QSpacerItem*>(item);
}

} // namespace

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent)
{
    setSpacing(spacing);
}

FlowLayout::~FlowLayout()
{
    // takeAt(0) returns null once the list is empty, which ends the loop.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
}

void FlowLayout::addSpacing(int width)
{
    addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
}

int FlowLayout::count() const
{
    return int(m_items.size());
}

QLayoutItem* FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const
{
    // Asks for no extra room in either direction; items keep their size hints.
    return {};
}

bool FlowLayout::hasHeightForWidth() const
{
    return true;
}

int FlowLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const
{
    // The widest single control: anything wider wraps.
    QSize size;
    for (const QLayoutItem* item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const
{
    // Everything on one row.
    int width = 0, height = 0;
    for (const QLayoutItem* item : m_items) {
        if (hidden(item))
            continue;
        // Spacing goes only between items, never before the first.
        width += item->sizeHint().width() + (width > 0 ? spacing() : 0);
        height = std::max(height, item->sizeHint().height());
    }
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool place) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    int x = area.x(), y = area.y(), rowHeight = 0;
    for (QLayoutItem* item : m_items) {
        if (hidden(item))
            continue;
        const QSize hint = item->sizeHint();
        // A spacer that would begin a row is dropped rather than indenting it.
        const bool spacer = dynamic_cast<const QSpacerItem*>(item) != nullptr;
        // Wraps only when the item would pass the right edge and the row already holds something,
        // so an item wider than the row sits alone on its own row. Example: width 100, spacing 1,
        // items 60 and 50 wide: the first spans x 0 to 59, x becomes 61, and 61 + 50 > 100 moves
        // the second to a new row one pixel below the first.
        if (x + hint.width() > area.right() + 1 && x > area.x()) {
            x = area.x();
            y += rowHeight + spacing();
            rowHeight = 0;
            if (spacer)
                continue;
        }
        if (place)
            item->setGeometry(QRect(QPoint(x, y), hint));
        x += hint.width() + spacing();
        rowHeight = std::max(rowHeight, hint.height());
    }
    // y started below the top margin, so subtracting rect.y() and adding the bottom margin gives
    // the full height with both margins.
    return y + rowHeight - rect.y() + contentsMargins().bottom();
}

} // namespace tellur::ui
