#include "ChatDatabase.h"
#include "E2eSupport.h"
#include "UserDefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

// The popover as a screen reader finds it: the real application on a desktop with an
// accessibility bus, read through AT-SPI by another process. Every text it shows is there with
// its text, every control with the name of its row and its real enabled state, and nothing
// hidden is there at all.

namespace {

struct Accessible {
    int depth = 0;
    QString role;
    QString name;
    QStringList states;

    bool isEnabled() const
    {
        return states.contains(QStringLiteral("enabled"))
               && states.contains(QStringLiteral("sensitive"));
    }
};

std::ostream& operator<<(std::ostream& out, const Accessible& node)
{
    return out << QString(node.depth * 2, u' ').toStdString() << node.role.toStdString() << " \""
               << node.name.toStdString() << "\" [" << node.states.join(u',').toStdString() << "]";
}

class AccessibilityTest : public ApplicationOnDesktop {
protected:
    void SetUp() override
    {
        ApplicationOnDesktop::SetUp();
        ASSERT_TRUE(desktop.startAccessibilityBus()) << desktop.error().toStdString();
        ASSERT_TRUE(desktop.startTray()) << desktop.error().toStdString();
    }

    void startApplication()
    {
        app.start(desktop);
        ASSERT_TRUE(waitForPopover(true)) << "the popover did not open" << applicationErrors();
    }

    // The popover's tree as AT-SPI gives it now; fails the test when it cannot be read.
    std::vector<Accessible> tree()
    {
        QProcess reader;
        reader.setProcessEnvironment(desktop.environment());
        reader.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral(TQ_ACCESSIBLE_TREE), QStringLiteral("Tessarquindle"),
                      popoverName, QStringLiteral("10")});
        if (!reader.waitForFinished(30000))
            reader.kill();
        std::vector<Accessible> nodes;
        for (const QByteArray& line : reader.readAllStandardOutput().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            if (object.isEmpty())
                continue;
            Accessible node;
            node.depth = object.value(QStringLiteral("depth")).toInt();
            node.role = object.value(QStringLiteral("role")).toString();
            node.name = object.value(QStringLiteral("name")).toString();
            for (const QJsonValue& state : object.value(QStringLiteral("states")).toArray())
                node.states << state.toString();
            nodes.push_back(node);
        }
        EXPECT_FALSE(nodes.empty())
            << "no tree: " << reader.readAllStandardError().toStdString() << applicationErrors();
        return nodes;
    }

    static std::string dump(const std::vector<Accessible>& nodes)
    {
        std::ostringstream out;
        out << "\nthe tree:\n";
        for (const Accessible& node : nodes)
            out << node << '\n';
        return out.str();
    }
};

// The popover's content as a screen reader reads it, one line each, in order: role and name,
// and "(disabled)" for what cannot be used now.
QStringList reading(const std::vector<Accessible>& nodes)
{
    QStringList lines;
    for (const Accessible& node : nodes) {
        if (node.depth != 1)
            continue; // the window itself, and what a control holds (the picker's text)
        lines << node.role + QStringLiteral(": ") + node.name
                     + (node.isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    }
    return lines;
}

// What a screen reader reads of the header.
const QStringList header{QStringLiteral("label: Tessarquindle"),
                         QStringLiteral("push button: Menu")};

TEST_P(AccessibilityTest, theAuthorizationScreenReadsEveryTextAndItsButton)
{
    ASSERT_NO_FATAL_FAILURE(startApplication());
    const QStringList expected =
        header
        + QStringList{
            QStringLiteral("label: Authorize Messages access"),
            QStringLiteral("label: The app requires access to the folder where your "
                           "Messages are stored."),
            QStringLiteral("label: Steps"),
            QStringLiteral("label: 1. Click the button below."),
            // This platform's step, from the application's string table.
            QStringLiteral("label: 2. When the folder dialog opens, just click on \"Allow\""),
            QStringLiteral("push button: Allow folder access"),
        };
    const auto nodes = tree();
    EXPECT_EQ(reading(nodes), expected) << dump(nodes);
}

TEST_P(AccessibilityTest, theCodeScreenReadsWhatShowsNamesItsControlsAndTellsWhichAreDisabled)
{
    grantMessagesFolder();
    ChatDatabase messages(messagesFolder() + QStringLiteral("/chat.db"));
    // Automatic copying off: the paste switch is disabled, and the hint says so.
    UserDefaults(app.settingsFile()).setValue(QStringLiteral("prefCopyToClipboard"), false);
    ASSERT_NO_FATAL_FAILURE(startApplication());
    ASSERT_TRUE(app.process().waitForLine(QStringLiteral("Start observing..."), 10000));

    const QStringList settings{
        QStringLiteral("label: Settings"),
        QStringLiteral("label: Automatically copy to clipboard"),
        QStringLiteral("check box: Automatically copy to clipboard"),
        QStringLiteral("label: Automatically paste in active field"),
        QStringLiteral("check box: Automatically paste in active field (disabled)"),
        QStringLiteral("label: Hide last code automatically after"),
        QStringLiteral("combo box: Hide last code automatically after"),
        QStringLiteral("label: Open Tessarquindle at startup"),
        QStringLiteral("check box: Open Tessarquindle at startup"),
    };

    // No code: the hint, and a copy button that cannot be pressed. Neither the code's lines
    // nor the accessibility warning, which do not show.
    const QStringList withoutCode =
        header
        + QStringList{QStringLiteral("label: When a code is received,\nit will appear here"),
                      QStringLiteral("push button: Copy code to clipboard (disabled)")}
        + settings;
    auto nodes = tree();
    EXPECT_EQ(reading(nodes), withoutCode) << dump(nodes);

    // A code arrives: its lines instead of the hint, and the button can be pressed.
    messages.insertSms(QStringLiteral("Your code is 271828"));
    const QStringList withCode =
        header
        + QStringList{QStringLiteral("label: 271828"), QStringLiteral("label: From (555) 123-4567"),
                      QStringLiteral("push button: Copy code to clipboard")}
        + settings;
    EXPECT_TRUE(waitUntil(
        [&] {
            nodes = tree();
            return reading(nodes) == withCode;
        },
        8000))
        << dump(nodes);
}

INSTANTIATE_TEST_SUITE_P(Desktops, AccessibilityTest, testing::Values(Desktop::WindowManager::none),
                         windowManagerName);

} // namespace
