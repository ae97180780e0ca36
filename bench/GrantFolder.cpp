// tq_grant_folder SETTINGS_FILE FOLDER: stores in the settings file the grant that the folder
// panel would store when the user allows FOLDER, so that a benchmark can start the application
// with the Messages folder granted, without a person at the panel.
#include "Bookmark.h"
#include "SandboxAccessBroker.h"
#include "UserDefaults.h"

#include <QString>
#include <QUrl>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SETTINGS_FILE FOLDER\n", argv[0]);
        return 2;
    }
    // As the panel stores what the user chose there.
    const QUrl folder =
        SandboxAccessBroker::normalisedURL(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[2])));
    const std::optional<Bookmark> bookmark = Bookmark::make(folder);
    if (!bookmark) {
        std::fprintf(stderr, "%s: no folder at %s\n", argv[0], argv[2]);
        return 1;
    }
    UserDefaults(QString::fromLocal8Bit(argv[1]))
        .setValue(SandboxAccessBroker::grantKey(folder), bookmark->data());
    return 0;
}
