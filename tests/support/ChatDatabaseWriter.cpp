// tq_chatdb_writer: a second process that writes a chat.db the way Messages does, to test the
// watcher against a real concurrent writer (WAL) or a writer that locks the file (rollback
// journal). It keeps one read-write connection open for its whole life.
//
//   tq_chatdb_writer PATH [--create wal|rollback]
//
// Reads one command per line on standard input and answers with one line on standard output
// (flushed), so a test can wait for each step:
//   sms SECONDS_AGO TEXT…        insert an incoming SMS          -> "ok ROWID GUID"
//   row SERVICE FROM_ME SECONDS_AGO TEXT…                         -> "ok ROWID GUID"
//   burst COUNT INTERVAL_MS      insert COUNT rows, one per commit, INTERVAL_MS apart:
//                                a repeating mix of incoming SMS with a code, incoming SMS
//                                without one, an iMessage with a code and an SMS of the user's
//                                own with a code; after each commit
//                                                                 -> "row ROWID KIND CODE"
//                                (KIND sms-code, sms-plain, imessage, from-me; CODE or "-"),
//                                and at the end                   -> "done"
//   lock                         BEGIN EXCLUSIVE (in rollback-journal mode readers now get
//                                SQLITE_BUSY)                      -> "locked"
//   unlock                       COMMIT                            -> "unlocked"
//   quit                         close and exit                    -> "bye"
// It prints "ready" once the database is open. Errors: "error TEXT" and the process goes on.
//
//   tq_chatdb_writer PATH --hold-wal-index-lock
//
// only takes write locks (fcntl) on the lock bytes of the WAL index, 120 to 127 of PATH-shm, as a
// process stuck in a transaction or a recovery would hold them, and says "locked"; readers of the
// database now fail after SQLite's own retries. Any line or the end of input releases them
// ("released") and ends the process. No SQLite connection: the locks are all it holds.
#include "ChatDatabase.h"

#include <QString>

#include <SQLiteCpp/Database.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

namespace {

void say(const std::string& line)
{
    std::cout << line << std::endl; // endl flushes
}

std::string rest(std::istringstream& in)
{
    std::string text;
    std::getline(in >> std::ws, text);
    return text;
}

void insertRow(ChatDatabase& db, const std::string& service, int fromMe, double secondsAgo,
               const std::string& text)
{
    ChatDatabase::Row row;
    row.service = QString::fromStdString(service);
    row.is_from_me = fromMe;
    row.date = ChatDatabase::secondsAgo(secondsAgo);
    row.text = QString::fromStdString(text);
    const qint64 rowid = db.insert(row);
    say("ok " + std::to_string(rowid) + " " + db.guidOf(rowid).toStdString());
}

void burst(ChatDatabase& db, int count, int intervalMs)
{
    const char* kinds[] = {"sms-code", "sms-plain", "sms-code", "imessage", "sms-code", "from-me"};
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        const std::string kind = kinds[i % 6];
        const std::string code = kind == "sms-plain" ? "-" : std::to_string(100000 + i);
        ChatDatabase::Row row;
        row.service = QString::fromLatin1(kind == "imessage" ? "iMessage" : "SMS");
        row.is_from_me = kind == "from-me" ? 1 : 0;
        row.text =
            code == "-"
                ? QStringLiteral("See you at 5")
                : QStringLiteral("Your verification code is %1").arg(QString::fromStdString(code));
        const qint64 rowid = db.insert(row); // autocommit: one transaction per row
        say("row " + std::to_string(rowid) + " " + kind + " " + code);
        std::this_thread::sleep_until(start + std::chrono::milliseconds(intervalMs) * (i + 1));
    }
    say("done");
}

int holdWalIndexLock(const char* path)
{
    const std::string shm = std::string(path) + "-shm";
    const int fd = ::open(shm.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 120;
    lock.l_len = 8;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) {
        say(std::string("error ") + std::strerror(errno));
        return 1;
    }
    say("locked");
    std::string line;
    std::getline(std::cin, line);
    lock.l_type = F_UNLCK;
    ::fcntl(fd, F_SETLK, &lock);
    say("released");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[2]) == "--hold-wal-index-lock")
        return holdWalIndexLock(argv[1]);
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: %s PATH [--create wal|rollback]\n", argv[0]);
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    std::unique_ptr<ChatDatabase> db;
    try {
        if (argc == 4) {
            const std::string journal = argv[3];
            db = std::make_unique<ChatDatabase>(path, journal == "rollback"
                                                          ? ChatDatabase::Journal::rollback
                                                          : ChatDatabase::Journal::wal);
        } else {
            db = ChatDatabase::openExisting(path);
        }
    } catch (const std::exception& e) {
        say(std::string("error ") + e.what());
        return 1;
    }
    say("ready");

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string command;
        in >> command;
        try {
            if (command == "sms") {
                double ago = 0;
                in >> ago;
                insertRow(*db, "SMS", 0, ago, rest(in));
            } else if (command == "row") {
                std::string service;
                int fromMe = 0;
                double ago = 0;
                in >> service >> fromMe >> ago;
                insertRow(*db, service, fromMe, ago, rest(in));
            } else if (command == "burst") {
                int count = 0, interval = 0;
                in >> count >> interval;
                burst(*db, count, interval);
            } else if (command == "lock") {
                db->database().exec("BEGIN EXCLUSIVE");
                say("locked");
            } else if (command == "unlock") {
                db->database().exec("COMMIT");
                say("unlocked");
            } else if (command == "quit") {
                db->close();
                say("bye");
                return 0;
            } else if (!command.empty()) {
                say("error unknown command " + command);
            }
        } catch (const std::exception& e) {
            say(std::string("error ") + e.what());
        }
    }
    return 0;
}
