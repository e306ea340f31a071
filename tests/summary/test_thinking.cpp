// The least thinking each model is asked for, the user's choice of the
// model's own, and which refusals mean "ask again without it".

#include "core/error.h"
#include "settings/setting_table.h"
#include "summary/thinking.h"

#include <QFile>
#include <QTest>

class TestThinking : public QObject {
    Q_OBJECT

private slots:
    void config_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("least"); // what Thinking::Least sends; empty: nothing

        QTest::newRow("2.5 Flash off") << "gemini-2.5-flash" << QByteArray(R"({"thinkingBudget":0})");
        QTest::newRow("2.5 Flash-Lite off") << "gemini-2.5-flash-lite" << QByteArray(R"({"thinkingBudget":0})");
        QTest::newRow("2.5 Flash preview") << "gemini-2.5-flash-preview-09-2025"
                                           << QByteArray(R"({"thinkingBudget":0})");
        QTest::newRow("2.5 Pro's least") << "gemini-2.5-pro" << QByteArray(R"({"thinkingBudget":128})");
        QTest::newRow("models/ prefix") << "models/gemini-2.5-pro" << QByteArray(R"({"thinkingBudget":128})");
        QTest::newRow("3.x level") << "gemini-3.6-flash" << QByteArray(R"({"thinkingLevel":"low"})");
        QTest::newRow("3 without minor") << "gemini-3-pro-preview" << QByteArray(R"({"thinkingLevel":"low"})");
        QTest::newRow("4.x level") << "gemini-4.0-pro" << QByteArray(R"({"thinkingLevel":"low"})");
        QTest::newRow("10.x is not 1.0") << "gemini-10.1-flash" << QByteArray(R"({"thinkingLevel":"low"})");
        QTest::newRow("flash alias") << "gemini-flash-latest" << QByteArray(R"({"thinkingLevel":"low"})");
        QTest::newRow("flash-lite alias") << "gemini-flash-lite-latest" << QByteArray(R"({"thinkingLevel":"low"})");
        QTest::newRow("pro alias") << "gemini-pro-latest" << QByteArray(R"({"thinkingLevel":"low"})");
        QTest::newRow("2.0 takes none") << "gemini-2.0-flash" << QByteArray();
        QTest::newRow("1.5 takes none") << "gemini-1.5-pro" << QByteArray();
        QTest::newRow("other family none") << "gemma-3-27b-it" << QByteArray();
        QTest::newRow("other -latest none") << "learnlm-latest" << QByteArray();
    }

    void config()
    {
        QFETCH(QString, model);
        QFETCH(QByteArray, least);
        QCOMPARE(thinking_config(model, Thinking::Least), least);
        QCOMPARE(thinking_config(model, Thinking::ModelDefault), QByteArray());
    }

    void setting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("thinking"); // -1: refused

        QTest::newRow("unset") << QString() << int(Thinking::Least);
        QTest::newRow("blank") << "  " << int(Thinking::Least);
        QTest::newRow("low") << "low" << int(Thinking::Least);
        QTest::newRow("model") << "model" << int(Thinking::ModelDefault);
        QTest::newRow("either case") << " Model " << int(Thinking::ModelDefault);
        QTest::newRow("high refused") << "high" << -1;
        QTest::newRow("number refused") << "0" << -1;
    }

    void setting()
    {
        QFETCH(QString, value);
        QFETCH(int, thinking);
        if (thinking < 0) {
            try {
                thinking_from_setting(value);
                QFAIL("accepted");
            } catch (const QuillmereError& e) {
                QVERIFY(e.message().contains(QLatin1String(kThinkingVariable)));
            }
            return;
        }
        const Thinking read = thinking_from_setting(value);
        QCOMPARE(int(read), thinking);
        QCOMPARE(thinking_from_setting(thinking_setting(read)), read);
    }

    void refusal_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("refusal");

        QFile fixture(QStringLiteral(QM_TEST_DATA_DIR "/error-400-thinking-not-supported.json"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const QByteArray thinking = fixture.readAll();
        QFile key_fixture(QStringLiteral(QM_TEST_DATA_DIR "/error-400-api-key-invalid.json"));
        QVERIFY(key_fixture.open(QIODevice::ReadOnly));

        QTest::newRow("the service's refusal") << 400 << thinking << true;
        QTest::newRow("budget wording") << 400
                                        << QByteArray(R"({"error":{"code":400,"status":"INVALID_ARGUMENT",)"
                                                      R"("message":"Budget 0 is invalid. This model only works in thinking mode."}})")
                                        << true;
        QTest::newRow("same body, other status") << 500 << thinking << false;
        QTest::newRow("key refused") << 400 << key_fixture.readAll() << false;
        QTest::newRow("other invalid argument")
            << 400 << QByteArray(R"({"error":{"code":400,"status":"INVALID_ARGUMENT","message":"Image too large."}})")
            << false;
        QTest::newRow("thinking but other status")
            << 400 << QByteArray(R"({"error":{"code":400,"status":"FAILED_PRECONDITION","message":"thinking"}})")
            << false;
        QTest::newRow("not JSON") << 400 << QByteArray("thinking INVALID_ARGUMENT") << false;
        QTest::newRow("wrong types") << 400 << QByteArray(R"({"error":{"status":400,"message":["thinking"]}})")
                                     << false;
    }

    void refusal()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, refusal);
        QCOMPARE(is_thinking_refusal(status, body), refusal);
    }

    void refusals_remembered()
    {
        ThinkingRefusals refusals;
        QVERIFY(!refusals.refused(QStringLiteral("gemini-3.6-flash")));
        refusals.remember(QStringLiteral("gemini-3.6-flash"));
        QVERIFY(refusals.refused(QStringLiteral("gemini-3.6-flash")));
        QVERIFY(!refusals.refused(QStringLiteral("gemini-flash-latest")));
    }

    // Every value the settings window offers, and the default, is one the
    // request reads as itself.
    void declared_choices_are_read()
    {
        const SettingDeclaration& thinking = Setting("GEMINI_THINKING").declaration();
        QVERIFY(!thinking.choices.empty());
        for (const SettingChoice& choice : thinking.choices)
            QCOMPARE(thinking_setting(thinking_from_setting(choice.value.toString())), choice.value.toString());
        QCOMPARE(thinking_setting(thinking_from_setting(thinking.default_value.toString())),
                 thinking.default_value.toString());
    }
};

QTEST_GUILESS_MAIN(TestThinking)
#include "test_thinking.moc"
