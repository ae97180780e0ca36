#pragma once

#include <QApplication>
#include <QTranslator>
#include <memory>
#include <optional>

class AppDelegate;
class SingleInstance;

// The application: the application object and its delegate, and no window of its own;
// everything the user sees comes from the tray icon and its popover.
class TessarquindleApp {
public:
    TessarquindleApp(int& argc, char** argv);
    ~TessarquindleApp();

    // Runs the event loop until the application quits; returns its exit code. A start on a
    // display where the application runs already hands over to it and returns at once.
    int run();

    // Loads the application's string table (its keys are the original's English texts) into
    // `translator`; whether it loaded.
    static bool loadStringTable(QTranslator& translator);

private:
    // The exit code when another instance runs on this display; none when this one runs.
    std::optional<int> claimDisplay();

    QApplication m_application;
    std::unique_ptr<SingleInstance> m_singleInstance;
    std::optional<int> m_handedOverExitCode;
    QTranslator m_stringTable;
    std::unique_ptr<AppDelegate> appDelegate;
};
