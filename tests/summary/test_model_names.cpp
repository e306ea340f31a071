/*
 * Checks which model names are accepted, which count as moving aliases, and which models and key
 * are in force after settings change. Slots ending in _data fill the table for the slot of the
 * same name, which runs once for each row. The settings tests share one state for the whole
 * process: they put values in force and then read them back through functions that take no
 * arguments. Each of them sets that state first, so they do not depend on the order of the slots.
 */
#include "core/error.h"
#include "settings/api_key.h"
#include "summary/model_names.h"

#include <QTest>

class TestModelNames : public QObject {
    Q_OBJECT

private slots:
    void checks_names_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("used"); // empty: refused

        QTest::newRow("default") << kDefaultModel << kDefaultModel;
        // The prefix and the blanks in the next row are removed, not refused, so the name used can
        // differ from the value given.
        QTest::newRow("models/ prefix dropped") << "models/gemini-2.5-pro"
                                                << "gemini-2.5-pro";
        QTest::newRow("blanks around dropped") << " \tgemini-3.5-flash "
                                               << "gemini-3.5-flash";
        QTest::newRow("dated preview") << "gemini-2.5-flash-preview-05-20"
                                       << "gemini-2.5-flash-preview-05-20";
        QTest::newRow("inner slash, underscore") << "tunedModels/my_model-1"
                                                 << "tunedModels/my_model-1";
        // The exact limit passes here, and one character more is refused in the last row.
        QTest::newRow("longest allowed") << QString(kMaxModelNameLength, QLatin1Char('m'))
                                         << QString(kMaxModelNameLength, QLatin1Char('m'));

        // Several of these would change the address if put into it: '?' starts a query, '#' a
        // fragment, and ".." climbs out of the path. "models/models/" still ends in a slash after
        // its prefix is dropped. The row title is percent-encoded so that a line break shows as
        // %0A, with common signs left readable.
        for (const char* bad : {"", "   ", "models/", "models/models/", "gemini 2.5", "../secret", "a/../b",
                                "models/..", ".", "/gemini", "gemini/", "a//b", "gemini:streamGenerateContent",
                                "gemini?key=x", "gemini#x", "gemini%2F..", "gemini\\x", "gemini\nx", "gemini\x01"})
            QTest::newRow(("refused: " + QByteArray(bad).toPercentEncoding("/.:?#-_\\ ")).constData())
                << QString::fromLatin1(bad) << QString();
        QTest::newRow("refused: non-ASCII letter") << QStringLiteral("g\u00e9mini") << QString();
        QTest::newRow("refused: too long") << QString(kMaxModelNameLength + 1, QLatin1Char('m')) << QString();
    }

    void checks_names()
    {
        QFETCH(QString, value);
        QFETCH(QString, used);
        // Gives the message for a bad name and an empty string for a good one.
        const QString problem = model_name_problem(kFallbackModelVariable, value);
        if (used.isEmpty()) {
            // Names the setting, and is what the throwing form says.
            QVERIFY2(problem.startsWith(QLatin1String(kFallbackModelVariable)), qPrintable(problem));
            try {
                checked_model_name(kFallbackModelVariable, value);
                // Reached only when the call above returned instead of throwing.
                QFAIL("accepted");
            } catch (const QuillmereError& e) {
                QCOMPARE(e.message(), problem);
            }
            // A refused name has no cleaned form to compare.
            return;
        }
        QCOMPARE(problem, QString());
        QCOMPARE(checked_model_name(kFallbackModelVariable, value), used);
    }

    void moving_aliases_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rank"); // -1: no alias
        // Ranks 0 to 2 follow the order that the model list shows: flash, flash-lite, pro. Every
        // other alias shares 3.
        QTest::newRow("flash") << "gemini-flash-latest" << 0;
        QTest::newRow("flash-lite") << "gemini-flash-lite-latest" << 1;
        QTest::newRow("pro") << "gemini-pro-latest" << 2;
        QTest::newRow("another alias, after the three") << "gemini-exp-latest" << 3;
        QTest::newRow("one numbered family's latest is no moving alias") << "gemini-1.5-flash-latest" << -1;
        QTest::newRow("numbered") << "gemini-3.6-flash" << -1;
        QTest::newRow("latest not at the end") << "gemini-latest-flash" << -1;
    }
    void moving_aliases()
    {
        QFETCH(QString, name);
        QFETCH(int, rank);
        QCOMPARE(moving_alias_rank(name), rank);
        // Rank 0 is an alias too, so the limit is >= 0 and not > 0.
        QCOMPARE(is_moving_alias(name), rank >= 0);
    }

    void models_in_force_data()
    {
        // A dash marks "unset" because an empty value is a case of its own: in the last row it
        // must stay empty and not turn into the default.
        QTest::addColumn<QByteArray>("first"); // "-": unset
        QTest::addColumn<QByteArray>("fallback");
        QTest::newRow("unset: defaults") << QByteArray("-") << QByteArray("-");
        QTest::newRow("both chosen") << QByteArray("gemini-3.5-flash") << QByteArray("gemini-3.5-pro");
        QTest::newRow("blank stays blank") << QByteArray("") << QByteArray("-");
    }

    void models_in_force()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, fallback);
        SettingValues values;
        // For a dash the variable is left out of the values, which is different from setting it to
        // "".
        if (first != "-")
            values.set(kModelVariable, QString::fromUtf8(first), SettingSource::Environment);
        if (fallback != "-")
            values.set(kFallbackModelVariable, QString::fromUtf8(fallback), SettingSource::Environment);
        // Replaces what an earlier row put in force.
        set_settings_in_force(values);
        const ModelChoice choice = read_model_choice();
        QCOMPARE(choice.first, first == "-" ? kDefaultModel : QString::fromUtf8(first));
        QCOMPARE(choice.fallback, fallback == "-" ? kDefaultFallbackModel : QString::fromUtf8(fallback));
    }

    // Key and models change together, and never through the process environment.
    void writing_settings_keeps_environment()
    {
        // Removed first, so that finding it set at the end could only come from the calls in
        // between.
        qunsetenv("GEMINI_API_KEY");
        // An empty set drops the models left by the rows before.
        set_settings_in_force({});
        // One call writes the key and both models. The checks below read each back, then see that
        // the source is kept.
        write_settings("k1", {QStringLiteral("gemini-3.5-flash"), kDefaultFallbackModel}, SettingSource::UserFile);
        QCOMPARE(read_api_key(), std::optional<std::string>("k1"));
        QCOMPARE(read_model_choice().first, QStringLiteral("gemini-3.5-flash"));
        QCOMPARE(read_model_choice().fallback, kDefaultFallbackModel);
        QCOMPARE(settings_in_force().source(kModelVariable), SettingSource::UserFile);
        // The values were readable above, yet the environment must not hold them.
        QVERIFY(!qEnvironmentVariableIsSet("GEMINI_API_KEY"));
        QVERIFY(!qEnvironmentVariableIsSet(kModelVariable));
    }
};

QTEST_MAIN(TestModelNames)
#include "test_model_names.moc"
