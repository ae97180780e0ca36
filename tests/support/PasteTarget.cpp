// tq_paste_target: a window with one text field that takes the keyboard focus by itself (no
// window manager needed) and reports on standard output, a line each:
//   "focus <window id>" once its window has the focus,
//   "text <text>" whenever the field's text changes.
#include <QApplication>
#include <QLineEdit>
#include <QWindow>

#include <cstdio>

namespace {

void report(const QByteArray& line)
{
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("tq_paste_target"));
    field.resize(300, 40);
    field.move(100, 100);
    QObject::connect(&field, &QLineEdit::textChanged,
                     [](const QString& text) { report("text " + text.toUtf8()); });
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, [&field](QWindow* window) {
        if (window && window == field.windowHandle())
            report("focus " + QByteArray::number(quint64(field.winId())));
    });
    field.show();
    field.activateWindow();
    field.setFocus();
    return QApplication::exec();
}
