#pragma once

#include <QString>
#include <QUrl>

// The README for the running program, where the user can read it: the copy installed with the
// program (found relative to it, so an installed tree may move), or, for a program run from its
// build tree, the source tree's.
class Readme {
public:
    // The section of that anchor (a heading's GitHub-style anchor) as a file URL. The installed
    // copy when there is one beside the program in `programFolder`, else the source tree's when
    // it exists; the installed copy's place otherwise, which says where it should have been.
    static QUrl sectionUrl(const QString& anchor, const QString& programFolder);
    // The section on what allowing the paste keystroke takes on this platform.
    static QUrl pasteAccessSection();
};
