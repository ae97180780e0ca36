#pragma once

#include <QApplication>
#include <QTranslator>
#include <memory>

class AppDelegate;

// The application: the application object and its delegate, and no window of its own;
// everything the user sees comes from the tray icon and its popover.
class TessarquindleApp {
public:
    TessarquindleApp(int& argc, char** argv);
    ~TessarquindleApp();

    // Runs the event loop until the application quits; returns its exit code.
    int run();

    // Loads the application's string table (its keys are the original's English texts) into
    // `translator`; whether it loaded.
    static bool loadStringTable(QTranslator& translator);

private:
    QApplication m_application;
    QTranslator m_stringTable;
    std::unique_ptr<AppDelegate> appDelegate;
};
