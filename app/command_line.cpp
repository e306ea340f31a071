/*
 * Turns the argument list into a CommandLine value and touches nothing else: it prints nothing and
 * does not end the program, so the caller acts on the result. A bad option or a stray argument
 * leaves early through usage_error(). Otherwise help wins over version and version over select,
 * and with none of them the action keeps its default, Run.
 */
#include "app/command_line.h"

#include <QCommandLineParser>

namespace {

const QString kProgram = QStringLiteral("quillmere");

// Options QGuiApplication and QApplication read themselves.
void accept_qt_options(QCommandLineParser& parser)
{
    // These take a value and must be declared so: without the value name, "xcb" in "-platform xcb"
    // would count as a positional argument and be refused below.
    const char* const with_value[] = {
        "platform",        "platformpluginpath", "platformtheme", "plugin", "display",    "geometry",
        "qwindowgeometry", "qwindowtitle",       "qwindowicon",   "style",  "stylesheet", "session"};
    const char* const flags[] = {"reverse", "nograb", "dograb", "sync", "widgetcount"};
    for (const char* name : with_value) {
        QCommandLineOption option(QString::fromLatin1(name), QString(), QStringLiteral("value"));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
    for (const char* name : flags) {
        QCommandLineOption option(QString::fromLatin1(name));
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOption(option);
    }
}

// Usage errors go to `err` with exit code 2, while `out` stays empty.
CommandLine usage_error(const QString& message)
{
    CommandLine result;
    result.action = CommandLine::Action::Exit;
    result.exit_code = 2;
    result.err = QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(kProgram, message);
    return result;
}

} // namespace

CommandLine parse_command_line(const QStringList& arguments)
{
    QCommandLineParser parser;
    // Qt's options come with one dash ("-platform xcb").
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(QStringLiteral("Explains text anywhere on the screen in plain English.\n"
                                                    "A second start hands over to the running window."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption select(
        QStringLiteral("select"),
        QStringLiteral("Start a selection at once, in the running Quillmere if there is one."));
    parser.addOption(select);
    const QCommandLineOption hidden(
        QStringLiteral("hidden"),
        QStringLiteral("Start in the tray with the window hidden, as a start at login does."));
    parser.addOption(hidden);
    accept_qt_options(parser);

    // parse() only reports a failure; process() would print the message and exit by itself.
    if (!parser.parse(arguments))
        return usage_error(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return usage_error(QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first()));

    CommandLine result;
    // Kept apart from the action, so "--hidden --select" gives both.
    result.hidden = parser.isSet(hidden);
    // --help-all adds Qt's own options to the text.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        result.action = CommandLine::Action::Exit;
        // The usage line names the program, not the path it was started by.
        QString text = parser.helpText();
        // The first line of the help text is replaced. `end` points at its line break, which mid()
        // keeps, so the new usage line needs none of its own.
        const qsizetype end = text.indexOf(QLatin1Char('\n'));
        result.out = QStringLiteral("Usage: %1 [options]").arg(kProgram) + text.mid(end);
    } else if (parser.isSet(version)) {
        result.action = CommandLine::Action::Exit;
        result.out = QStringLiteral("Quillmere %1\n").arg(QStringLiteral(QUILLMERE_VERSION));
    } else if (parser.isSet(select)) {
        // Reached only without help or version: "--select --version" prints the version and
        // selects nothing.
        result.action = CommandLine::Action::Select;
    }
    return result;
}
