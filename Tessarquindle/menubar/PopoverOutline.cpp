/*
 * Draws the popover's outline as four one-pixel filled strips under one scene-graph node. A colour
 * change only schedules a repaint, and the paint step rebuilds or reuses that node at the item's
 * current size.
 */
#include "PopoverOutline.h"

#include <QQuickWindow>
#include <QSGRectangleNode>

#include <array>

PopoverOutline::PopoverOutline(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
}

void PopoverOutline::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

QSGNode* PopoverOutline::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    // Under two pixels the side strips would get a negative height (h - 2), so nothing is drawn; a
    // later larger size builds the four strips anew.
    if (width() < 2 || height() < 2) {
        delete node;
        return nullptr;
    }
    // Four filled strips rather than a stroked rectangle: whole pixels, never blurred.
    if (!node) {
        node = new QSGNode;
        for (int edge = 0; edge < 4; ++edge)
            node->appendChildNode(window()->createRectangleNode());
    }
    const qreal w = width(), h = height();
    // Top and bottom span the full width and the sides skip the corners: at w=10, h=6 the sides
    // sit at x 0 and 9, y 1 to 4.
    const std::array<QRectF, 4> edges{QRectF(0, 0, w, 1), QRectF(0, h - 1, w, 1),
                                      QRectF(0, 1, 1, h - 2), QRectF(w - 1, 1, 1, h - 2)};
    QSGNode* child = node->firstChild();
    for (const QRectF& edge : edges) {
        auto* strip = static_cast<QSGRectangleNode*>(child);
        strip->setRect(edge);
        strip->setColor(m_color);
        child = child->nextSibling();
    }
    return node;
}
