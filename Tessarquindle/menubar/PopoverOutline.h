#pragma once

#include <QColor>
#include <QQuickItem>

// A one-pixel line along the four edges of the item, in one colour: the popover's outline, so
// that its edge shows against whatever window lies behind it. It takes no input.
class PopoverOutline : public QQuickItem {
public:
    explicit PopoverOutline(QQuickItem* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

protected:
    QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData*) override;

private:
    QColor m_color;
};
