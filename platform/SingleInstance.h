#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

// One running instance per user and display. The instance holds an exclusive lock (flock) on a
// file in a folder only its user can enter and listens on a local socket beside it; a later
// start finds the lock taken, asks the holder through the socket to show itself and ends. The
// kernel drops the lock with the process that holds it, however that ends, so what a killed
// instance leaves behind never blocks a start. Both ends also check that the other runs as the
// same user.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class Claim {
        // This process is the instance; later starts arrive as activationRequested.
        first,
        // Another instance runs and has shown itself.
        handedOver,
        // Another instance holds the lock and did not answer in time: it hangs, or is stopped.
        unanswered,
    };

    // How long a start waits for the running instance's answer.
    static constexpr int answerTimeoutMs = 5000;

    // `folder` only this user can enter; `name` tells instances apart (the display).
    SingleInstance(QString folder, QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Takes the lock, or asks its holder to show itself, waiting at most `timeoutMs` for its
    // answer. A lock that can't be taken for another reason (no such folder, say) lets this
    // process run as the instance, unguarded, rather than not at all.
    Claim claim(int timeoutMs = answerTimeoutMs);
    // The process that holds the lock, as it wrote itself into the lock file; 0 when unknown.
    qint64 holderProcessId() const;

    // $XDG_RUNTIME_DIR when it is a folder of this user's that nobody else may enter, otherwise
    // such a folder of our own in the temporary folder; none when there is neither.
    static std::optional<QString> privateFolder();
    // The display the application shows on, as a file name: ":0" and ":0.0" are one display.
    static QString displayName();
    // (The X11 part of displayName, on its own for tests.)
    static QString x11DisplayName(const QString& display);

signals:
    void activationRequested();

private:
    QString path(const char* suffix) const;
    bool askHolder(int timeoutMs) const;
    void serve();
    void answer(QLocalSocket& socket);

    QString m_folder;
    QString m_name;
    int m_lock = -1;
    std::unique_ptr<QLocalServer> m_server;
};
