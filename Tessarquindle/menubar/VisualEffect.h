#pragma once

#include <QImage>
#include <QQuickItem>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

// The material view that VisualEffect makes once and then draws: the stand-in for the
// desktop's visual-effect view. It keeps what it was configured with; it draws no blur, only
// a translucent fill in the colour of its appearance (see VisualEffect::materialColor).
class VisualEffectView {
public:
    enum class AppearanceName { light, dark };

    // Which appearance names we know: the four AppKit names of a light or dark look.
    // Any other name is unknown and looks up to none.
    static std::optional<AppearanceName> appearanceNamed(const QString& name);

    VisualEffectView() = default;
    virtual ~VisualEffectView() = default;
    VisualEffectView(const VisualEffectView&) = delete;
    VisualEffectView& operator=(const VisualEffectView&) = delete;

    // Whether content drawn vibrantly blends with the material; plain views answer the
    // default, false.
    virtual bool allowsVibrancy() const { return false; }

    void setBlendingMode(int mode);
    void setState(int state);
    void setMaterial(int material);
    void setMaskImage(std::optional<QImage> mask);
    void setAppearance(std::optional<AppearanceName> appearance);

    int blendingMode() const { return m_blendingMode; }
    int state() const { return m_state; }
    int material() const { return m_material; }
    const std::optional<QImage>& maskImage() const { return m_maskImage; }
    std::optional<AppearanceName> appearance() const { return m_appearance; }

    // The setters in the order they were called, by name ("blendingMode", "state", ...).
    const std::vector<const char*>& configurationSteps() const { return m_steps; }

private:
    int m_blendingMode = 0;
    int m_state = 0;
    int m_material = 0;
    std::optional<QImage> m_maskImage;
    std::optional<AppearanceName> m_appearance;
    std::vector<const char*> m_steps;
};

// The translucent background a view tree lies on (the popover's). Its five fields are read
// once, when it first enters a window after its creation is complete; the view made then keeps
// those values, and later writes of the fields change nothing on screen. It takes the size its
// owner gives it.
class VisualEffect : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The material (the desktop's raw values; Popover = 6 is the one the popover uses).
    Q_PROPERTY(int material MEMBER m_material NOTIFY fieldsChanged)
    // An appearance name forced on the view; null, undefined or empty: follow the window.
    Q_PROPERTY(QVariant appearance MEMBER m_appearance NOTIFY fieldsChanged)
    Q_PROPERTY(bool allowsVibrancy MEMBER m_allowsVibrancy NOTIFY fieldsChanged)
    // BehindWindow (0) or WithinWindow (1). Drawn alike here: the fill is translucent either way.
    Q_PROPERTY(int blendingMode MEMBER m_blendingMode NOTIFY fieldsChanged)
    // A mask image (a QImage, or the url or path of an image file), stretched over the view:
    // the material shows where the mask is opaque. Null or undefined: no mask.
    Q_PROPERTY(QVariant mask MEMBER m_mask NOTIFY fieldsChanged)
    Q_PROPERTY(bool isMade READ isMade NOTIFY made)

public:
    enum Material {
        AppearanceBased = 0,
        Light = 1,
        Dark = 2,
        Titlebar = 3,
        Selection = 4,
        Menu = 5,
        Popover = 6,
        Sidebar = 7,
        MediumLight = 8,
        UltraDark = 9,
        HeaderView = 10,
        Sheet = 11,
        WindowBackground = 12,
        HudWindow = 13,
        FullScreenUI = 15,
        ToolTip = 17,
        ContentBackground = 18,
        UnderWindowBackground = 21,
        UnderPageBackground = 22,
    };
    Q_ENUM(Material)
    enum BlendingMode { BehindWindow = 0, WithinWindow = 1 };
    Q_ENUM(BlendingMode)

    explicit VisualEffect(QQuickItem* parent = nullptr);
    ~VisualEffect() override;

    bool isMade() const { return m_view != nullptr; }
    // The view made from the fields, or null before the item first entered a window.
    const VisualEffectView* view() const { return m_view.get(); }

    // The fill drawn for an appearance: the desktop's light or dark popover tone, translucent.
    static QColor materialColor(bool dark);

signals:
    void fieldsChanged();
    void made();

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    // A plain fill is a rectangle node, drawn straight into the window: no image of the item's
    // size is kept (a painted item keeps two). Only a mask needs an image.
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;

private:
    void make();
    bool isDark() const;
    QImage maskedMaterial(const QColor& fill, const QImage& mask) const;

    int m_material = Popover;
    QVariant m_appearance;
    bool m_allowsVibrancy = false;
    int m_blendingMode = BehindWindow;
    QVariant m_mask;

    std::unique_ptr<VisualEffectView> m_view;
};
