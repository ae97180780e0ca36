// tq_chatdb_generate PATH COUNT: writes a synthetic chat.db of COUNT messages to PATH (replacing
// it). The benchmarks generate theirs by themselves; this is for looking at one.
#include "SyntheticChatDatabase.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PATH COUNT\n", argv[0]);
        return 2;
    }
    generateSyntheticChatDatabase(QString::fromLocal8Bit(argv[1]), std::atoll(argv[2]));
    return 0;
}
