/*
 * Builds a VisualEffectView from the item's QML fields once, when the item is both complete and in
 * a window, and draws that view's translucent fill in the scene graph. componentComplete and
 * itemChange both lead to make(), which returns early once a view exists, so the fields are read
 * only at that moment. updatePaintNode draws nothing until the view exists. Without a mask it
 * keeps one rectangle node; with a mask it paints the fill through the mask into a new texture on
 * each update. The colour comes from the view's forced appearance when it has one, otherwise from
 * the shared Appearance, whose changes only ask for a redraw.
 */
#include "VisualEffect.h"

#include "Appearance.h"

#include <QPainter>
#include <QQmlFile>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGRectangleNode>
#include <QUrl>

namespace {

// The view made when vibrancy is asked for: content drawn vibrantly on it blends with the
// material.
class VibrantVisualEffectView final : public VisualEffectView {
public:
    bool allowsVibrancy() const override { return true; }
};

// Turns the mask field into an image: a QImage is taken as given, and a url or string is loaded as
// a file (local and qrc urls through their file path, others as the raw text). A null image, a
// file that does not load and any other type give no mask, which means the plain rectangle is
// drawn.
std::optional<QImage> maskFrom(const QVariant& mask)
{
    if (mask.metaType() == QMetaType::fromType<QImage>()) {
        QImage image = mask.value<QImage>();
        return image.isNull() ? std::nullopt : std::optional<QImage>(image);
    }
    if (mask.metaType() == QMetaType::fromType<QUrl>()
        || mask.metaType() == QMetaType::fromType<QString>()) {
        const QUrl url = mask.toUrl();
        const QString path = url.isLocalFile() || url.scheme() == u"qrc"
                                 ? QQmlFile::urlToLocalFileOrQrc(url)
                                 : mask.toString();
        QImage image(path);
        if (!image.isNull())
            return image;
    }
    return std::nullopt;
}

} // namespace

std::optional<VisualEffectView::AppearanceName>
VisualEffectView::appearanceNamed(const QString& name)
{
    if (name == u"NSAppearanceNameAqua" || name == u"NSAppearanceNameVibrantLight")
        return AppearanceName::light;
    if (name == u"NSAppearanceNameDarkAqua" || name == u"NSAppearanceNameVibrantDark")
        return AppearanceName::dark;
    return std::nullopt;
}

// Each setter also records its name in m_steps, so configurationSteps() shows the order in which
// make() configured the view.
void VisualEffectView::setBlendingMode(int mode)
{
    m_blendingMode = mode;
    m_steps.push_back("blendingMode");
}

void VisualEffectView::setState(int state)
{
    m_state = state;
    m_steps.push_back("state");
}

void VisualEffectView::setMaterial(int material)
{
    m_material = material;
    m_steps.push_back("material");
}

void VisualEffectView::setMaskImage(std::optional<QImage> mask)
{
    m_maskImage = std::move(mask);
    m_steps.push_back("maskImage");
}

void VisualEffectView::setAppearance(std::optional<AppearanceName> appearance)
{
    m_appearance = appearance;
    m_steps.push_back("appearance");
}

VisualEffect::VisualEffect(QQuickItem* parent)
    : QQuickItem(parent)
{
    setFlag(ItemHasContents);
    // Redrawn, not remade, when the appearance it follows changes.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] {
        // A forced appearance fixes the colour, so only a view that follows the shared appearance
        // needs a redraw; before make() there is nothing to redraw.
        if (m_view && !m_view->appearance())
            update();
    });
}

VisualEffect::~VisualEffect() = default;

QColor VisualEffect::materialColor(bool dark)
{
    return dark ? QColor(40, 40, 40, 235) : QColor(246, 246, 246, 235);
}

void VisualEffect::componentComplete()
{
    QQuickItem::componentComplete();
    // Not yet in a window: itemChange makes the view once the item enters one.
    if (window())
        make();
}

void VisualEffect::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    // Made once, on the first entry into a window after the fields were given.
    if (change == ItemSceneChange && value.window && isComponentComplete())
        make();
}

void VisualEffect::make()
{
    // Reached from both componentComplete and itemChange; the first call wins, and later calls
    // keep the view made then, whatever the fields say now.
    if (m_view)
        return;
    std::unique_ptr<VisualEffectView> view;
    if (m_allowsVibrancy)
        view = std::make_unique<VibrantVisualEffectView>();
    else
        view = std::make_unique<VisualEffectView>();
    view->setBlendingMode(m_blendingMode);
    view->setState(1); // active: drawn alike whether or not its window has the focus
    view->setMaterial(m_material);
    view->setMaskImage(maskFrom(m_mask));
    // A null or empty appearance follows the window, and so does an unknown name, since
    // appearanceNamed gives none for it.
    const QString name = m_appearance.toString();
    view->setAppearance(name.isEmpty() ? std::nullopt : VisualEffectView::appearanceNamed(name));
    m_view = std::move(view);
    update();
    // The view is stored before made() is emitted, so isMade is already true for its listeners.
    emit made();
}

bool VisualEffect::isDark() const
{
    if (m_view && m_view->appearance())
        return *m_view->appearance() == VisualEffectView::AppearanceName::dark;
    return Appearance::shared().isDark();
}

void VisualEffect::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A move keeps the same node; only a new size needs a new rectangle or a mask texture at the
    // new size.
    if (newGeometry.size() != oldGeometry.size())
        update();
}

QImage VisualEffect::maskedMaterial(const QColor& fill, const QImage& mask) const
{
    // The mask cuts the material in an image of its own, so that nothing else is cut.
    QImage material(boundingRect().size().toSize(), QImage::Format_ARGB32_Premultiplied);
    material.fill(fill);
    QPainter masking(&material);
    // DestinationIn keeps the fill only where the mask is opaque, scaled by the mask's alpha; the
    // mask is stretched over the whole item.
    masking.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    masking.drawImage(QRectF(material.rect()), mask);
    masking.end();
    return material;
}

QSGNode* VisualEffect::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    const QRectF area = boundingRect();
    // Without a view, a size or a window, any old node is dropped and nothing is drawn.
    if (!m_view || area.isEmpty() || !window()) {
        delete old;
        return nullptr;
    }
    const QColor fill = materialColor(isDark());
    if (!m_view->maskImage()) {
        // The previous frame's rectangle node is reused; any other old node is deleted and
        // replaced.
        auto* node = dynamic_cast<QSGRectangleNode*>(old);
        if (!node) {
            delete old;
            node = window()->createRectangleNode();
        }
        node->setRect(area);
        node->setColor(fill);
        return node;
    }
    // A new node with each new image: it owns its texture, and the old one goes with its node.
    delete old;
    QSGImageNode* node = window()->createImageNode();
    node->setOwnsTexture(true);
    node->setTexture(window()->createTextureFromImage(maskedMaterial(fill, *m_view->maskImage())));
    node->setRect(area);
    return node;
}
