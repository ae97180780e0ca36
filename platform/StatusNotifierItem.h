#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>
#include <memory>

class StatusNotifierItemAdaptor;
class StatusNotifierMenuAdaptor;

// One item of the desktop's status notifier area, served over the session bus with the
// freedesktop/KDE StatusNotifierItem protocol (the object org.kde.StatusNotifierItem, registered
// with org.kde.StatusNotifierWatcher), as LXQt's, Xfce's and KDE's panels and GNOME's
// AppIndicator extension show them.
//
// What it shows is set from outside; a change the host could see is announced to it only when
// the value really changes, so that a panel does not refetch and redraw for nothing. A click
// on the item comes back as activated(), with the point the host gives (on some hosts the
// pointer, on others a corner of the item).
class StatusNotifierItem : public QObject {
    Q_OBJECT

public:
    // `id` names the application to the host (it is kept across runs, and some hosts remember
    // the item's place by it).
    explicit StatusNotifierItem(const QString& id, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    // Puts the item on the session bus and asks the watcher to show it; false when there is no
    // bus or no watcher took it.
    bool registerWithWatcher();
    // Takes it off the bus: the watcher drops it when its name goes.
    void unregister();
    bool isRegistered() const { return m_registered; }
    // The bus name the item is served under while registered.
    QString serviceName() const { return m_serviceName; }

    // The icon as images of the sizes hosts ask for (the host picks the one nearest its own),
    // and what it says to a screen reader.
    void setIcon(const QList<QImage>& images, const QString& accessibleDescription);
    void setTitle(const QString& title);
    void setToolTip(const QString& title, const QString& text);
    // Text beside the icon on hosts that draw one (GNOME's extension); `guide` is the longest
    // text of its kind, for the room the host keeps for it.
    void setLabel(const QString& label, const QString& guide);

    struct Shown {
        QString id;
        QString title;
        QList<QImage> icon;
        QString accessibleDescription;
        QString toolTipTitle;
        QString toolTipText;
        QString label;
        QString labelGuide;
    };
    const Shown& shown() const { return m_shown; }

    // The protocol's standard object paths.
    static constexpr const char* itemPath = "/StatusNotifierItem";
    static constexpr const char* menuPath = "/MenuBar";

signals:
    // A click with the primary button (`secondaryActivated`: the middle one).
    void activated(QPoint point);
    void secondaryActivated(QPoint point);

private:
    friend class StatusNotifierItemAdaptor;

    Shown m_shown;
    QString m_serviceName;
    bool m_registered = false;
    // Owned by this object through Qt's parent (the bus finds adaptors among the children).
    StatusNotifierItemAdaptor* m_item = nullptr;
    QObject* m_menuObject = nullptr;
};
