/*
 * Drives the settings window through its widgets and checks what it shows, what it writes to the
 * files and the secret store, and which settings are in force afterwards. The settings in force,
 * their file places, the key store and the current folder are process-wide, so init() resets them
 * before each test. A test then puts values in force, opens a window, edits its fields and saves
 * by a click or save_key(). MessageBoxSpy collects the boxes, RecordingLister stands in for the
 * model request and RecordingKeyStore for the keyring. A successful save closes and deletes the
 * window.
 */
#include "app/main_window.h"
#include "core/core_texts.h"
#include "settings/api_key.h"
#include "settings/env_file.h"
#include "settings/key_store.h"
#include "settings/model_names.h"
#include "settings/settings_load.h"
#include "settings/settings_texts.h"
#include "settings/settings_window.h"
#include "settings/stored_key.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/message_box_spy.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTemporaryDir>
#include <QTest>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Looked up by object name because the window has other line edits, such as save_dir; a search by
// type could return one of those.
QLineEdit* key_field(SettingsWindow* window)
{
    return window->findChild<QLineEdit*>(QStringLiteral("api_key"));
}

// The marker tells a file that is missing or cannot be opened from one that is there but empty.
// Tables use both: an .env that lost its last line reads as empty text, one that was not written
// reads as <missing>.
QByteArray read_file(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Writes a file with an exact mode, set by chmod() after creation so that the umask has no say.
// QVERIFY and QCOMPARE return from this helper alone: on a failure the test is marked as failed,
// but the calling method runs on.
void write_file(const QString& path, const QByteArray& bytes, mode_t mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// Returns the permission bits without the file type. A failed stat() gives 0, which equals none of
// the modes the tests expect, so a missing file shows up as a wrong mode.
mode_t file_mode(const QString& path)
{
    struct stat st { };
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Takes the first push button the search meets, though the window has a second one, list_models.
// Save must therefore stay ahead of it among the window's children; builds_plain_window() checks
// the text and so notices a changed order.
QPushButton* save_button(QWidget* window)
{
    return window->findChild<QPushButton*>();
}

QComboBox* model_field(QWidget* window, const char* name)
{
    return window->findChild<QComboBox*>(QLatin1String(name));
}

QStringList items(QComboBox* field)
{
    QStringList names;
    for (int i = 0; i < field->count(); ++i)
        names << field->itemText(i);
    return names;
}

QLabel* note(QWidget* window)
{
    return window->findChild<QLabel*>(QStringLiteral("model_note"));
}

// Records what the window asks; the test answers when it likes.
struct RecordingLister {
    QStringList keys;
    std::vector<std::function<void(const ModelList&)>> pending;

    // The returned function writes into this object through a captured pointer, so the recorder
    // must outlive the window using it. The tests see to that by declaring the recorder before the
    // window. Nothing is answered here: a request stays open until answer() is called.
    ModelLister lister()
    {
        return [this](const QString& key, std::function<void(const ModelList&)> done) {
            keys << key;
            pending.push_back(std::move(done));
        };
    }
    // The answer to the oldest request, from a thread of its own as the real one does.
    void answer(const ModelList& list)
    {
        // The callback is copied and taken off the queue before it runs. At least one request must
        // be pending, as front() on an empty vector is undefined. join() means that the callback
        // has returned, not that the window has shown the list: that happens later in the window's
        // own thread, so callers wait with QTRY_COMPARE or process events.
        auto done = pending.front();
        pending.erase(pending.begin());
        std::thread([done, list] { done(list); }).join();
    }
};

// Puts both model settings in force in a single change. The dash stands for unset because an empty
// text is a value of its own here, the one a bare GEMINI_MODEL= line gives.
void set_model_variables(const QByteArray& first, const QByteArray& fallback) // "-": unset
{
    change_settings_in_force([&](SettingValues& values) {
        for (const auto& [name, value] :
             {std::pair{Setting(kModelVariable), first}, std::pair{Setting(kFallbackModelVariable), fallback}}) {
            if (value == "-")
                values.unset(name);
            else
                values.set(name, QString::fromUtf8(value), SettingSource::Environment);
        }
    });
}

// A secret store that keeps the key in memory, or does not answer.
class RecordingKeyStore : public KeyStore {
public:
    // With answers false the object plays a machine without a store: write() takes nothing and
    // returns false, and name() is empty. The key given here is what read() returns until a write
    // or remove() changes it.
    explicit RecordingKeyStore(bool answers, std::optional<QString> key = {})
        : answers_(answers)
        , key_(std::move(key))
    {
    }
    // Blocks while reads are held. wait() gives up the lock while it sleeps, so release_reads()
    // can get in, and it checks the condition again on waking, so a spurious wake-up does not let
    // the read through.
    std::optional<QString> read() override
    {
        std::unique_lock guard(lock_);
        released_.wait(guard, [this] { return !held_; });
        return key_;
    }
    // A write that is not taken leaves the previous key in the store. The caller learns of it from
    // the return value and must itself deal with the old key.
    bool write(const QString& key) override
    {
        if (answers_ && !refuses_)
            key_ = key;
        return answers_ && !refuses_;
    }
    // A store that is there, yet does not take the key (a locked keyring whose
    // unlock the user refused, say).
    void refuse_writes() { refuses_ = true; }
    // A slow store: reads wait until released.
    void hold_reads()
    {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    void release_reads()
    {
        {
            // The flag changes under the lock so that a reader cannot check it, miss the change
            // and then sleep through the notification. The inner block ends before notify_all(),
            // so a woken reader does not run straight into a lock still held here.
            std::lock_guard guard(lock_);
            held_ = false;
        }
        released_.notify_all();
    }
    // Works even after refuse_writes(): a store that will not take a new key can still be made to
    // forget the old one, which the refused-write test relies on.
    void remove() override { key_.reset(); }
    QString name() const override { return answers_ ? QStringLiteral("the test's store") : QString(); }

    // What the test reads back after the window has it.
    static RecordingKeyStore* install(bool answers, std::optional<QString> key = {})
    {
        // The program owns the store from set_key_store() on; the raw pointer is merely borrowed
        // for the test to look through. It must not be kept past the test, since init() puts a
        // null store in its place before the next one.
        auto store = std::make_unique<RecordingKeyStore>(answers, std::move(key));
        RecordingKeyStore* raw = store.get();
        set_key_store(std::move(store));
        return raw;
    }
    std::optional<QString> key() const { return key_; }

private:
    bool answers_;
    bool refuses_ = false;
    std::optional<QString> key_;
    // Guards held_ and the reading of key_, which happens on another thread in
    // waits_for_the_stores_answer(). write(), remove() and key() do not take it, so tests call
    // them when no read is running.
    std::mutex lock_;
    std::condition_variable released_;
    bool held_ = false;
};

} // namespace

// Lets ModelList be a column in a test table. It stands outside the unnamed namespace because the
// macro specialises a Qt template, which has to be done at global scope.
Q_DECLARE_METATYPE(ModelList)

class TestSettingsWindow : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Remembered when the test object is made, before init() first moves into the temporary
    // folder. cleanup() goes back there, so the current folder is not inside dir_ when dir_ is
    // removed.
    QString start_dir_ = QDir::currentPath();

    // The per-user settings file, where a save goes unless the working
    // folder's .env holds the value in force.
    QString settings_folder() const { return dir_.filePath(QStringLiteral("config/quillmere")); }
    QString env_path() const { return settings_folder() + QStringLiteral("/quillmere.env"); }
    QString work_dir() const { return dir_.filePath(QStringLiteral("work")); }
    QString folder_env() const { return work_dir() + QStringLiteral("/.env"); }

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        QDir(dir_.path()).removeRecursively(); // a fresh, empty working folder and settings folder
        QVERIFY(QDir().mkpath(work_dir()));
        QVERIFY(QDir().mkpath(settings_folder()));
        // The folder's file is given below as the relative path .env, so the current folder
        // decides which file that is. After this line it is the one folder_env() names.
        QVERIFY(QDir::setCurrent(work_dir()));
        // Settings, places and key store outlive a window and a test method. Without these three
        // resets a key saved by one test would appear in the next one's window.
        set_settings_in_force({});
        set_settings_places({env_path(), QStringLiteral(".env")});
        set_key_store(nullptr);
    }

    void cleanup() { QDir::setCurrent(start_dir_); }

    void builds_plain_window()
    {
        MainWindow app{SimplifySteps{}};
        app.open_settings();
        auto* window = app.findChild<SettingsWindow*>();
        QVERIFY(window != nullptr);
        QVERIFY(window->isWindow());
        QCOMPARE(window->parentWidget(), &app);
        QCOMPARE(window->windowTitle(), user_text::kSettingsWindowTitle);
        QCOMPARE(window->windowModality(), Qt::NonModal);
        QVERIFY(!window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QVERIFY(window->isVisible());

        // With no name given the search returns the first label, which has to be the one for the
        // key. The position checks further down use this same label.
        auto* label = window->findChild<QLabel*>();
        QCOMPARE(label->text(), QStringLiteral("GEMINI_API_KEY:"));
        // Shown whole, in a plain face.
        QVERIFY(label->width() >= label->fontMetrics().horizontalAdvance(label->text()));
        QVERIFY(!label->font().bold());
        QCOMPARE(save_button(window)->text(), QStringLiteral("Save"));

        // Top to bottom: label, field, button; the field 60 average characters wide.
        auto* entry = key_field(window);
        QVERIFY(label->geometry().bottom() < entry->geometry().top());
        QVERIFY(entry->geometry().bottom() < save_button(window)->geometry().top());
        QVERIFY(entry->width() >= 60 * QFontMetrics(entry->font()).averageCharWidth());
        // Whole inside the window, with room on both sides.
        QVERIFY(entry->geometry().left() > 0);
        // QRect::right() is the last column inside the field, and width() - 1 the last one inside
        // the window, so at least one column must stay free.
        QVERIFY(entry->geometry().right() < window->width() - 1);
    }

    void field_shows_key_masked_data()
    {
        QTest::addColumn<QByteArray>("key"); // empty: unset
        QTest::newRow("unset") << QByteArray();
        QTest::newRow("set") << QByteArray("AIza-Sy_0123456789");
    }

    void field_shows_key_masked()
    {
        QFETCH(QByteArray, key);
        if (!key.isEmpty())
            write_api_key(key.toStdString());
        SettingsWindow window(nullptr);
        QCOMPARE(key_field(&window)->echoMode(), QLineEdit::Password);
        QCOMPARE(key_field(&window)->text(), QString::fromLatin1(key));
        // text() still holds the real key, while displayText() is what gets painted: the 18
        // characters of the set row must come out as 18 asterisks, and the unset row as nothing.
        QCOMPARE(key_field(&window)->displayText(), QString(key.size(), QLatin1Char('*')));
    }

    void saves_trimmed_key_data()
    {
        QTest::addColumn<QByteArray>("before"); // empty: no .env yet
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("new file") << QByteArray() << QByteArray("GEMINI_API_KEY=AIza-Sy_new-123\n");
        // The value alone changes: the CRLF after the export line, the comment behind the key and
        // the lines around it stay byte for byte. The file starts as 0644, so the 0600 checked
        // below shows that a save also tightens an existing file.
        QTest::newRow("edits a world-readable file, keeping its other lines")
            << QByteArray("# old\nexport OTHER=1\r\nGEMINI_API_KEY=old-key # mine\nSSL_CERT_FILE=/ca.pem\n")
            << QByteArray("# old\nexport OTHER=1\r\nGEMINI_API_KEY=AIza-Sy_new-123 # mine\nSSL_CERT_FILE=/ca.pem\n");
    }

    void saves_trimmed_key()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        if (!before.isEmpty())
            write_file(env_path(), before, 0644);

        QPointer window = new SettingsWindow(nullptr);
        window->show();
        key_field(window)->setText(QStringLiteral(" \t AIza-Sy_new-123  "));
        MessageBoxSpy spy;
        // With a umask of 0 nothing is masked off, so a file created with ordinary modes would
        // stay open to all. The 0600 and 0700 found below must then come from the save itself.
        const mode_t saved_umask = ::umask(0); // the file must not depend on it
        QTest::mouseClick(save_button(window), Qt::LeftButton);
        ::umask(saved_umask);

        QCOMPARE(read_file(env_path()), after);
        QCOMPARE(file_mode(env_path()), mode_t(0600));
        QCOMPARE(file_mode(settings_folder()), mode_t(0700));
        // Hidden files are listed too, so a temporary file left behind by the save would fail
        // this.
        QCOMPARE(QDir(settings_folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"quillmere.env"});
        QVERIFY(QDir(work_dir()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QCOMPARE(read_api_key(), std::optional<std::string>("AIza-Sy_new-123"));
        QCOMPARE(spy.boxes.size(), 1);
        QCOMPARE(spy.boxes[0].title, user_text::kMessageBoxTitle);
        QCOMPARE(spy.boxes[0].text, user_text::kApiKeySaved);
        QCOMPARE(spy.boxes[0].icon, QMessageBox::Information);
        // The window goes away through the event loop after the save, so the test has to keep
        // events running until the QPointer turns null.
        QTRY_VERIFY(window.isNull());
    }

    void nothing_happens_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("press_enter"); // else click "Save"
        QTest::newRow("empty, Save") << QString() << false;
        QTest::newRow("blanks only, Save") << QStringLiteral("  \t  ") << false;
        QTest::newRow("a key, Enter in the field") << QStringLiteral("AIza-key") << true;
    }

    void nothing_happens()
    {
        QFETCH(QString, field);
        QFETCH(bool, press_enter);
        // A window on the stack suits tests in which no save succeeds. One that closes deletes
        // itself, so the tests that save or close make theirs with new and watch it through a
        // QPointer.
        SettingsWindow window(nullptr);
        window.show();
        key_field(&window)->setText(field);
        MessageBoxSpy spy;
        // The field holds a usable key in the Enter row, so a save would succeed if the key press
        // reached the button. The blank rows do press the button, and must stop at the trimmed
        // text being empty.
        if (press_enter)
            QTest::keyClick(key_field(&window), Qt::Key_Return);
        else
            QTest::mouseClick(save_button(&window), Qt::LeftButton);
        // Gives anything the key or the click put in the event queue a chance to run; otherwise
        // the checks below could pass too early.
        QCoreApplication::processEvents();

        QVERIFY(!QFile::exists(env_path()));
        QVERIFY(!read_api_key());
        QVERIFY(spy.boxes.isEmpty());
        QVERIFY(window.isVisible());
    }

    void failed_write_changes_nothing_data()
    {
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("reason");
        QTest::newRow("read-only folder") << "read-only" << QString::fromLocal8Bit(std::strerror(EACCES));
        // The reasons are built with strerror(), so they match the system's own wording on the
        // machine running the test. EFBIG is what a write gets when it would pass the process's
        // file size limit.
        QTest::newRow("disk refuses the bytes") << "size limit" << QString::fromLocal8Bit(std::strerror(EFBIG));
        // This row has no expected reason. Its check further down then passes for whatever text
        // the box has, which leaves the path as the thing tested.
        QTest::newRow("a file where the folder goes") << "no folder" << QString();
    }

    void failed_write_changes_nothing()
    {
        QFETCH(QString, cause);
        QFETCH(QString, reason);
        if (cause == "read-only" && ::geteuid() == 0)
            QSKIP("root writes into read-only folders");

        const QByteArray before("GEMINI_API_KEY=old-key\n");
        if (cause != "no folder")
            write_file(env_path(), before, 0600);
        // Puts old-key in force in memory, apart from the file. The failed save has to leave both
        // alone, and they are checked separately below.
        write_api_key("old-key");
        const QString env_file = env_path();

        SettingsWindow window(nullptr);
        window.show();
        key_field(&window)->setText(QStringLiteral("new-key"));
        MessageBoxSpy spy;
        {
            // The limit lives in an optional so that it starts after the old file has been written
            // and ends with this block, before the files are read back and compared. The other two
            // causes leave it empty.
            std::optional<FileSizeLimit> limit;
            if (cause == "size limit")
                limit.emplace(4);
            // 0500 lets the folder be listed and entered, but no file be created in it. The
            // chmod() after the save restores 0700, without which init() could not clear the
            // folder for the next test.
            if (cause == "read-only")
                QCOMPARE(::chmod(QFile::encodeName(settings_folder()).constData(), 0500), 0);
            if (cause == "no folder") {
                // A plain file now has the name of the settings folder, so the folder cannot be
                // made and the save has nowhere to write. The old settings file went with the
                // folder, which is why its content is not compared for this cause.
                QVERIFY(QDir(settings_folder()).removeRecursively());
                write_file(settings_folder(), "not a folder", 0600);
            }
            window.save_key();
            ::chmod(QFile::encodeName(settings_folder()).constData(), 0700);
        }

        if (cause != "no folder") {
            QCOMPARE(read_file(env_path()), before);
            // Finding quillmere.env alone means that no half-written helper file was left beside
            // it.
            QCOMPARE(QDir(settings_folder()).entryList(QDir::Files | QDir::Hidden), QStringList{"quillmere.env"});
        }
        QVERIFY(QDir(work_dir()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        QCOMPARE(read_api_key(), std::optional<std::string>("old-key"));
        QVERIFY(window.isVisible());
        QCOMPARE(spy.boxes.size(), 1);
        QCOMPARE(spy.boxes[0].title, user_text::kMessageBoxTitle);
        QCOMPARE(spy.boxes[0].icon, QMessageBox::Critical);
        // Names the file (with its folder while that still exists) and the reason.
        const QString named = cause == "no folder" ? settings_folder() : env_file;
        QVERIFY2(spy.boxes[0].text.contains(named), qPrintable(spy.boxes[0].text));
        QVERIFY2(spy.boxes[0].text.contains(reason), qPrintable(spy.boxes[0].text));
    }

    void model_fields_show_values_in_force_data()
    {
        QTest::addColumn<QByteArray>("first"); // "-": unset
        QTest::addColumn<QByteArray>("fallback");
        QTest::newRow("defaults") << QByteArray("-") << QByteArray("-");
        QTest::newRow("chosen") << QByteArray("gemini-3.5-flash") << QByteArray("gemini-3.5-pro");
        QTest::newRow("blank, as .env holds it") << QByteArray("") << QByteArray("-");
    }
    void model_fields_show_values_in_force()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, fallback);
        set_model_variables(first, fallback);
        SettingsWindow window(nullptr);
        window.show();
        // The fields are compared with read_model_choice() and not with names spelled out here.
        // That covers the default and blank rows without repeating how such values are resolved.
        const ModelChoice in_force = read_model_choice();
        QCOMPARE(model_field(&window, "model")->currentText(), in_force.first);
        QCOMPARE(model_field(&window, "fallback_model")->currentText(), in_force.fallback);
        for (const char* name : {"model", "fallback_model"}) {
            QComboBox* field = model_field(&window, name);
            QVERIFY(field->isEditable());
            QVERIFY(!field->accessibleName().isEmpty());
            // Under the key field, as wide as it.
            QVERIFY(field->geometry().top() > key_field(&window)->geometry().bottom());
            QCOMPARE(field->width(), key_field(&window)->width());
        }
        QCOMPARE(model_field(&window, "model")->accessibleName(), user_text::kModelFieldName);
        QCOMPARE(model_field(&window, "fallback_model")->accessibleName(), user_text::kFallbackModelFieldName);
    }

    // With a key in force the window asks at once, and stays usable while
    // the answer is out.
    void lists_on_opening_only_with_a_key_data()
    {
        QTest::addColumn<QByteArray>("key"); // empty: unset
        QTest::newRow("no key") << QByteArray();
        QTest::newRow("a key") << QByteArray("AIza-list");
    }
    void lists_on_opening_only_with_a_key()
    {
        QFETCH(QByteArray, key);
        if (!key.isEmpty())
            write_api_key(key.toStdString());
        // Declared before the window so that it is destroyed after it; the window's lister points
        // into this object.
        RecordingLister recorder;
        SettingsWindow window(nullptr, recorder.lister());
        window.show();
        auto* list_button = window.findChild<QPushButton*>(QStringLiteral("list_models"));
        QVERIFY(list_button);
        if (key.isEmpty()) {
            QVERIFY(recorder.keys.isEmpty());
            // Without a key the button must answer with the note alone. The list of recorded keys
            // stays empty both before and after the click.
            list_button->click();
            QVERIFY(recorder.keys.isEmpty());
            QCOMPARE(note(&window)->text(), user_text::kListNeedsKey);
            return;
        }
        QCOMPARE(recorder.keys, QStringList{QString::fromLatin1(key)});
        QCOMPARE(note(&window)->text(), user_text::kListingModels);
        // The recorder has not answered, so the first request is still open and this click must
        // not start a second: the count stays at 1.
        list_button->click(); // one request at a time
        QCOMPARE(recorder.keys.size(), 1);
        model_field(&window, "model")->setEditText(QStringLiteral("typed meanwhile"));
        QCOMPARE(model_field(&window, "model")->currentText(), QStringLiteral("typed meanwhile"));
    }

    // The moving aliases say in the list what they do; picking one puts its
    // bare name into the field.
    void aliases_are_marked_in_the_list()
    {
        write_api_key("AIza-list");
        RecordingLister recorder;
        SettingsWindow window(nullptr, recorder.lister());
        window.show();
        const QStringList names{"gemini-flash-latest", "gemini-pro-latest", "gemini-3.8-flash"};
        recorder.answer(ModelList{names, {}});
        QComboBox* field = model_field(&window, "fallback_model");
        // The list crosses from the answering thread to the window's, hence the wait. The item
        // texts must be the bare names: the remark about an alias is kept out of them, since the
        // item's text is what lands in the field.
        QTRY_COMPARE(items(field), names);
        QCOMPARE(field->itemData(0, Qt::ToolTipRole).toString(),
                 user_text::follows_newest_release(QStringLiteral("gemini-flash-latest")));
        QCOMPARE(field->itemData(1, Qt::ToolTipRole).toString(),
                 user_text::follows_newest_release(QStringLiteral("gemini-pro-latest")));
        // A numbered model carries no tool tip at all, so the remark appears for the two moving
        // aliases and not for the third name.
        QVERIFY(field->itemData(2, Qt::ToolTipRole).isNull());
        QStyleOptionViewItem option;
        option.initFrom(field->view());
        const QModelIndex first = field->model()->index(0, 0);
        // What the drop-down paints for the alias, and for a numbered model.
        const auto painted = [&](const QModelIndex& index) {
            QStyleOptionViewItem o = option;
            return field->itemDelegate()->sizeHint(o, index).width();
        };
        QVERIFY(painted(first) > painted(field->model()->index(2, 0)));
        field->setCurrentIndex(1);
        QCOMPARE(field->currentText(), QStringLiteral("gemini-pro-latest"));
    }

    void answer_fills_the_fields_data()
    {
        QTest::addColumn<ModelList>("answer");
        QTest::addColumn<QStringList>("listed"); // what the fields offer
        QTest::addColumn<QString>("note_text");
        const QStringList names{"gemini-3.5-flash", "gemini-3.5-flash-lite", "gemini-flash-lite-latest"};
        // The model field shows kDefaultModel, which the expected note counts as not among the 3
        // names. The note therefore has two sentences joined by a blank: the count, then the
        // remark about that model.
        QTest::newRow("models") << ModelList{names, {}} << names
                                << user_text::models_listed(3) + QLatin1Char(' ')
                + user_text::model_not_listed(kDefaultModel);
        QTest::newRow("none") << ModelList{} << QStringList{} << user_text::kNoModelsListed;
        const QString error = QStringLiteral("500 Internal Server Error: down");
        QTest::newRow("failure") << ModelList{{}, error} << QStringList{} << user_text::models_not_listed(error);
        const QString page = QStringLiteral("<html>") + QString(2000, QLatin1Char('x'));
        // The error text has 2006 characters. The cut applies to the whole note, the words around
        // the error included: its first 300 characters stay and one ellipsis follows, 301 in all.
        QTest::newRow("long failure, cut")
            << ModelList{{}, page} << QStringList{} << user_text::models_not_listed(page).left(300) + QChar(0x2026);
    }
    void answer_fills_the_fields()
    {
        QFETCH(ModelList, answer);
        QFETCH(QStringList, listed);
        QFETCH(QString, note_text);
        write_api_key("AIza-list");
        RecordingLister recorder;
        SettingsWindow window(nullptr, recorder.lister());
        window.show();
        // Taken before the answer, to compare once the note is in place. The events processed
        // before that comparison let a pending layout change take effect first.
        const int width = window.width();
        QCOMPARE(recorder.pending.size(), size_t(1));
        recorder.answer(answer);
        QTRY_COMPARE(note(&window)->text(), note_text);
        QVERIFY(note(&window)->isVisible());
        QCOMPARE(items(model_field(&window, "model")), listed);
        QCOMPARE(items(model_field(&window, "fallback_model")), listed);
        // What the fields showed stays until the user picks.
        QCOMPARE(model_field(&window, "model")->currentText(), kDefaultModel);
        QCOMPARE(model_field(&window, "fallback_model")->currentText(), kDefaultFallbackModel);
        QCoreApplication::processEvents();
        QCOMPARE(window.width(), width); // a long note does not widen the window

        // "List models" asks again, with the key the field holds now.
        key_field(&window)->setText(QStringLiteral(" other-key "));
        // The first request has been answered, so a new one may go out. It takes the field's text
        // with the blanks trimmed, although other-key has not been saved.
        window.findChild<QPushButton*>(QStringLiteral("list_models"))->click();
        QCOMPARE(recorder.keys, (QStringList{"AIza-list", "other-key"}));
    }

    // The answer comes after the window has gone: nothing is touched.
    void window_closed_before_the_answer()
    {
        write_api_key("AIza-list");
        RecordingLister recorder;
        // The window must be on the heap here, since closing deletes it while the request is still
        // open. The callback kept by the recorder outlives it and so may not count on the window
        // being there.
        QPointer window = new SettingsWindow(nullptr, recorder.lister());
        window->show();
        window->close();
        QTRY_VERIFY(window.isNull());
        recorder.answer(ModelList{{QStringLiteral("gemini-3.5-flash")}, {}});
        QCoreApplication::processEvents(); // the handed-over answer runs, and finds no window
        QVERIFY(window.isNull());
    }

    void saves_chosen_models_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("fallback");
        QTest::addColumn<QByteArray>("first_variable"); // "-": unset
        QTest::addColumn<QByteArray>("fallback_variable");
        QTest::addColumn<QByteArray>("file"); // .env after the save
        QTest::addColumn<QString>("confirmation");
        // The file starts with lines for gemini-old and gemini-old-pro. Choosing the defaults
        // removes both lines instead of writing the default names out, and the confirmation is
        // then kApiKeySaved, the one for a save without other settings.
        QTest::newRow("defaults: the model lines go")
            << kDefaultModel << kDefaultFallbackModel << QByteArray("-") << QByteArray("-")
            << QByteArray("# mine\nGEMINI_API_KEY=AIza-models\n") << user_text::kApiKeySaved;
        // The typed name loses its blanks and then models/, leaving gemini-3.5-flash. The new
        // value takes the place of the old line, while the key, which had no line, is added at the
        // end.
        QTest::newRow("first chosen, prefix and blanks dropped")
            << " models/gemini-3.5-flash " << kDefaultFallbackModel << QByteArray("gemini-3.5-flash") << QByteArray("-")
            << QByteArray("# mine\nGEMINI_MODEL=gemini-3.5-flash\nGEMINI_API_KEY=AIza-models\n")
            << user_text::kSettingsSaved;
        QTest::newRow("both chosen") << "gemini-3.5-flash"
                                     << "gemini-3.5-pro" << QByteArray("gemini-3.5-flash")
                                     << QByteArray("gemini-3.5-pro")
                                     << QByteArray("# mine\nGEMINI_MODEL=gemini-3.5-flash\nGEMINI_FALLBACK_MODEL="
                                                   "gemini-3.5-pro\nGEMINI_API_KEY=AIza-models\n")
                                     << user_text::kSettingsSaved;
    }
    void saves_chosen_models()
    {
        QFETCH(QString, first);
        QFETCH(QString, fallback);
        QFETCH(QByteArray, first_variable);
        QFETCH(QByteArray, fallback_variable);
        QFETCH(QByteArray, file);
        QFETCH(QString, confirmation);
        // Chosen before; a default chosen again removes the variable and its line.
        write_file(env_path(), "# mine\nGEMINI_MODEL=gemini-old\nGEMINI_FALLBACK_MODEL=gemini-old-pro\n", 0600);
        // Writing the file does not load it, so the old choices are put in force separately. The
        // save must then change both places.
        set_model_variables("gemini-old", "gemini-old-pro");
        QPointer window = new SettingsWindow(nullptr);
        window->show();
        key_field(window)->setText(QStringLiteral("AIza-models"));
        model_field(window, "model")->setEditText(first);
        model_field(window, "fallback_model")->setEditText(fallback);
        MessageBoxSpy spy;
        window->save_key();
        QTRY_VERIFY(window.isNull());
        QCOMPARE(spy.boxes.size(), 1);
        QCOMPARE(spy.boxes[0].text, confirmation);
        QCOMPARE(read_file(env_path()), file);
        QCOMPARE(read_api_key(), std::optional<std::string>("AIza-models"));
        const ModelChoice in_force = read_model_choice();
        // A dash in the table means that the setting ended up unset, and read_model_choice() must
        // then fall back to the default name.
        QCOMPARE(in_force.first, first_variable == "-" ? kDefaultModel : QString::fromUtf8(first_variable));
        QCOMPARE(in_force.fallback,
                 fallback_variable == "-" ? kDefaultFallbackModel : QString::fromUtf8(fallback_variable));
        // Saved choices live in the settings in force; the save must not put them into the process
        // environment.
        QVERIFY(!qEnvironmentVariableIsSet(kModelVariable));
    }

    void bad_model_name_is_refused_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("fallback");
        QTest::newRow("blank first") << QStringLiteral("  ") << kDefaultFallbackModel;
        QTest::newRow("path in the fall-back") << kDefaultModel << QStringLiteral("../../x");
        QTest::newRow("blank inside") << QStringLiteral("gemini 3") << kDefaultFallbackModel;
    }
    void bad_model_name_is_refused()
    {
        QFETCH(QString, first);
        QFETCH(QString, fallback);
        write_file(env_path(), "GEMINI_API_KEY=old-key\n", 0600);
        write_api_key("old-key");
        SettingsWindow window(nullptr);
        window.show();
        key_field(&window)->setText(QStringLiteral("new-key"));
        model_field(&window, "model")->setEditText(first);
        model_field(&window, "fallback_model")->setEditText(fallback);
        MessageBoxSpy spy;
        // The new key in the window is fine, yet it must not be saved either: the names are judged
        // before anything is written, so the file and the key in force both stay at old-key.
        window.save_key();

        QCOMPARE(spy.boxes.size(), 1);
        QCOMPARE(spy.boxes[0].icon, QMessageBox::Critical);
        // Each row has one bad name and the default in the other field, so the field that differs
        // from its default is the one complained about. For ../../x the first is the default, and
        // the message must be about the fall-back.
        const QString expected = first != kDefaultModel ? model_name_problem(kModelVariable, first)
                                                        : model_name_problem(kFallbackModelVariable, fallback);
        QCOMPARE(spy.boxes[0].text, expected);
        QCOMPARE(read_file(env_path()), QByteArray("GEMINI_API_KEY=old-key\n"));
        QCOMPARE(read_api_key(), std::optional<std::string>("old-key"));
        QCOMPARE(read_model_choice().first, kDefaultModel);
        QVERIFY(window.isVisible());
    }

    // Each value is saved where the one in force came from; the key into the
    // secret store when one answers, and then into no file.
    void saves_where_each_value_came_from_data()
    {
        QTest::addColumn<QByteArray>("folder_before"); // the working folder's .env at start
        QTest::addColumn<QByteArray>("user_before"); // the settings file at start
        QTest::addColumn<bool>("store_answers");
        QTest::addColumn<QByteArray>("folder_after"); // "<missing>": no file
        QTest::addColumn<QByteArray>("user_after");
        QTest::addColumn<QString>("stored"); // the store's key after; empty: none

        // The key line keeps its place and gets the new value; the model had no line and is added
        // at the end, in the same file.
        QTest::newRow("no store: the settings file")
            << QByteArray() << QByteArray("# mine\nGEMINI_API_KEY=old\n") << false << QByteArray("<missing>")
            << QByteArray("# mine\nGEMINI_API_KEY=new-key\nGEMINI_MODEL=gemini-9\n") << QString();
        QTest::newRow("store: the key leaves the settings file")
            << QByteArray() << QByteArray("# mine\nGEMINI_API_KEY=old\n") << true << QByteArray("<missing>")
            << QByteArray("# mine\nGEMINI_MODEL=gemini-9\n") << QStringLiteral("new-key");
        // The folder's key outranks the store's, so a key left in the .env would hide new-key at
        // the next start. It has to be taken out there when it moves to the store.
        QTest::newRow("an old .env's key moves, its other lines stay")
            << QByteArray("OTHER=1\nGEMINI_API_KEY=old\n") << QByteArray() << true << QByteArray("OTHER=1\n")
            << QByteArray("GEMINI_MODEL=gemini-9\n") << QStringLiteral("new-key");
        // The .env loses its single line but is not deleted: the expected content is empty text,
        // not <missing>.
        QTest::newRow("an old .env's key moves to the file without a store")
            << QByteArray("GEMINI_API_KEY=old\n") << QByteArray() << false << QByteArray("")
            << QByteArray("GEMINI_API_KEY=new-key\nGEMINI_MODEL=gemini-9\n") << QString();
        // The model in force came from the folder, so the new name goes back there. The key goes
        // to the store, which leaves nothing for the user's settings file, and so none is made.
        QTest::newRow("a model the folder chose stays in the folder")
            << QByteArray("GEMINI_MODEL=folder-model\n") << QByteArray() << true
            << QByteArray("GEMINI_MODEL=gemini-9\n") << QByteArray("<missing>") << QStringLiteral("new-key");
        // A base address in the folder's .env counts just while the same file has a key. Moving
        // the key out would switch the address off, so here the key stays even though a store
        // answers. The model did not come from the folder and goes to the user's file.
        QTest::newRow("a folder's own key to its own server stays with it")
            << QByteArray("GOOGLE_GEMINI_BASE_URL=https://own.example\nGEMINI_API_KEY=old\n") << QByteArray() << true
            << QByteArray("GOOGLE_GEMINI_BASE_URL=https://own.example\nGEMINI_API_KEY=new-key\n")
            << QByteArray("GEMINI_MODEL=gemini-9\n") << QString();
    }
    void saves_where_each_value_came_from()
    {
        QFETCH(QByteArray, folder_before);
        QFETCH(QByteArray, user_before);
        QFETCH(bool, store_answers);
        QFETCH(QByteArray, folder_after);
        QFETCH(QByteArray, user_after);
        QFETCH(QString, stored);
        if (!folder_before.isEmpty())
            write_file(folder_env(), folder_before, 0600);
        if (!user_before.isEmpty())
            write_file(env_path(), user_before, 0600);
        RecordingKeyStore* store = RecordingKeyStore::install(store_answers);
        // The environment is passed empty so that variables set on the machine running the test
        // cannot reach the settings. The values then carry the source they were read from, which
        // the save uses to pick the file.
        const LoadedSettings loaded = load_settings({}, settings_places());
        set_settings_in_force(loaded.values);

        QPointer window = new SettingsWindow(nullptr);
        window->show();
        key_field(window)->setText(QStringLiteral("new-key"));
        model_field(window, "model")->setEditText(QStringLiteral("gemini-9"));
        MessageBoxSpy spy;
        window->save_key();
        QTRY_VERIFY(window.isNull());

        QCOMPARE(read_file(folder_env()), folder_after);
        QCOMPARE(read_file(env_path()), user_after);
        // Rows that expect no stored key give an empty text, which value_or() also returns for an
        // empty store.
        QCOMPARE(store->key().value_or(QString()), stored);
        QCOMPARE(read_api_key(), std::optional<std::string>("new-key"));
        QCOMPARE(read_model_choice().first, QStringLiteral("gemini-9"));

        // The next start finds what this one saved.
        const LoadedSettings next = load_settings({}, settings_places());
        QCOMPARE(next.values.value("GEMINI_MODEL"), std::optional<QString>(QStringLiteral("gemini-9")));
        // The next start is put together by hand for the key, as a start with files and store
        // would see it: the user's file, the stored key and, if there is one, the folder's .env.
        // new-key must win wherever the save put it, so no older copy may be left in a stronger
        // layer.
        SettingsLayers with_store;
        with_store.user_file = SettingsFile{env_path(), read_dotenv(env_path().toStdString()).entries, {}};
        with_store.stored_key = store->key();
        const DotenvRead folder = read_dotenv(folder_env().toStdString());
        // A folder without an .env gets no layer at all, as in the rows that expect <missing>.
        if (folder.exists)
            with_store.folder_file = SettingsFile{folder_env(), folder.entries, {}};
        QCOMPARE(resolve_settings(with_store).values.value("GEMINI_API_KEY"),
                 std::optional<QString>(QStringLiteral("new-key")));
    }

    // The thinking field offers the declared choices with the one in force
    // chosen (the default for a value that is none of them), and saves the
    // one picked; the default loses its line.
    void thinking_choice_data()
    {
        QTest::addColumn<QByteArray>("line"); // in .env before; empty: none
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("picked");
        QTest::addColumn<QByteArray>("file"); // .env after the save
        QTest::newRow("unset, model picked") << QByteArray() << "low"
                                             << "model" << QByteArray("GEMINI_API_KEY=k\nGEMINI_THINKING=model\n");
        // low is the default, so picking it removes the GEMINI_THINKING line and leaves the key
        // alone in the file.
        QTest::newRow("model in force, low picked") << QByteArray("GEMINI_THINKING=model\n") << "model"
                                                    << "low" << QByteArray("GEMINI_API_KEY=k\n");
        // Model matches the choice model whatever its case, and the save writes it back in the
        // spelling of the choice.
        QTest::newRow("any case") << QByteArray("GEMINI_THINKING=Model\n") << "model"
                                  << "model" << QByteArray("GEMINI_API_KEY=k\nGEMINI_THINKING=model\n");
        // deep is no choice, so the field shows low. Saving without a change then drops the line,
        // and the unknown value is gone from the file.
        QTest::newRow("none of them: the default") << QByteArray("GEMINI_THINKING=deep\n") << "low"
                                                   << "low" << QByteArray("GEMINI_API_KEY=k\n");
    }
    void thinking_choice()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, shown);
        QFETCH(QString, picked);
        QFETCH(QByteArray, file);
        write_file(env_path(), "GEMINI_API_KEY=k\n" + line, 0600);
        set_settings_in_force(load_settings({}, settings_places()).values);
        QPointer window = new SettingsWindow(nullptr);
        auto* field = window->findChild<QComboBox*>(QStringLiteral("thinking"));
        QVERIFY(field);
        QCOMPARE(field->accessibleName(), user_text::kThinkingFieldName);
        QStringList offered;
        // The choices are compared by item data, the value that gets saved, and not by the text
        // the user sees.
        for (int i = 0; i < field->count(); ++i)
            offered << field->itemData(i).toString();
        QCOMPARE(offered, (QStringList{"low", "model"}));
        QCOMPARE(field->currentData().toString(), shown);
        field->setCurrentIndex(field->findData(picked));
        MessageBoxSpy spy;
        window->save_key();
        QTRY_VERIFY(window.isNull());
        QCOMPARE(read_file(env_path()), file);
        // After a pick of low the file has no line, so the value has to come from the setting's
        // default.
        QCOMPARE(settings_in_force().value_or_default("GEMINI_THINKING"), picked);
    }

    // "Save in": a folder is saved with the key, an emptied field drops its line.
    void saves_the_save_folder()
    {
        write_file(env_path(), "GEMINI_API_KEY=k\nQUILLMERE_SAVE_DIR=/old/shots\n", 0600);
        set_settings_in_force(load_settings({}, settings_places()).values);
        // The two rounds build on each other: the first replaces /old/shots, the second opens a
        // new window on the folder the first one saved and empties the field. The blank inside My
        // Shots must survive the file without quotes.
        for (const QString& folder : {QStringLiteral("/home/u/My Shots"), QString()}) {
            QPointer window = new SettingsWindow(nullptr);
            auto* field = window->findChild<QLineEdit*>(QStringLiteral("save_dir"));
            QVERIFY(field);
            QCOMPARE(field->text(), folder.isEmpty() ? QStringLiteral("/home/u/My Shots") : QStringLiteral("/old/shots"));
            field->setText(folder);
            MessageBoxSpy spy;
            window->save_key();
            QTRY_VERIFY(window.isNull());
            // value(0) gives an empty box when none was shown, so a missing message fails the
            // comparison instead of reading past the end of the list.
            QCOMPARE(spy.boxes.value(0).text, folder.isEmpty() ? user_text::kApiKeySaved : user_text::kSettingsSaved);
            QCOMPARE(read_file(env_path()), folder.isEmpty()
                         ? QByteArray("GEMINI_API_KEY=k\n")
                         : QByteArray("GEMINI_API_KEY=k\nQUILLMERE_SAVE_DIR=/home/u/My Shots\n"));
            QCOMPARE(settings_in_force().value_or_default("QUILLMERE_SAVE_DIR"), folder);
        }
    }

    void says_where_the_key_is_kept_data()
    {
        QTest::addColumn<int>("source");
        QTest::addColumn<bool>("store_answers");
        QTest::addColumn<QString>("expected"); // %1: settings file, %2: folder .env
        QTest::newRow("unset, no store") << int(SettingSource::Unset) << false
                                         << user_text::key_will_be_kept_in_file(QStringLiteral("%1"));
        QTest::newRow("unset, a store") << int(SettingSource::Unset) << true
                                        << user_text::key_will_be_kept_in_store(QStringLiteral("the test's store"));
        QTest::newRow("settings file") << int(SettingSource::UserFile) << false
                                       << user_text::key_kept_in_file(QStringLiteral("%1"));
        QTest::newRow("store") << int(SettingSource::SecretStore) << true
                               << user_text::key_kept_in_store(QStringLiteral("the test's store"));
        QTest::newRow("folder") << int(SettingSource::FolderFile) << false
                                << user_text::key_kept_in_file(QStringLiteral("%2"));
        // A store is there, but a key set in the environment did not come from it, so the text
        // must name the environment.
        QTest::newRow("environment") << int(SettingSource::Environment) << true << user_text::kKeyFromEnvironment;
    }
    void says_where_the_key_is_kept()
    {
        QFETCH(int, source);
        QFETCH(bool, store_answers);
        QFETCH(QString, expected);
        RecordingKeyStore::install(store_answers);
        // No file or store is filled here: the key is put in force with the row's source as its
        // mark, and the text has to follow from that mark. The unset rows skip it, and the text
        // then says where a key will be kept.
        if (SettingSource(source) != SettingSource::Unset)
            write_api_key("some-key", SettingSource(source));
        SettingsWindow window(nullptr);
        auto* place = window.findChild<QLabel*>(QStringLiteral("key_place"));
        QVERIFY(place);
        // The table holds %1 and %2 in place of the paths, and they are filled in here. Each row
        // has at most one of them, so the order of the two replacements does not matter.
        QCOMPARE(place->text(), expected.replace(QStringLiteral("%1"), env_path()).replace(QStringLiteral("%2"),
                                                                                           folder_env()));
    }

    // The store may answer after the window opened: until then the key field
    // and Save stay shut (a save could overwrite the stored key), and a request
    // waits rather than go without the key.
    void waits_for_the_stores_answer()
    {
        write_file(env_path(), "GEMINI_API_KEY=file-key\n", 0600);
        set_settings_in_force(load_settings({}, settings_places()).values);
        RecordingKeyStore* store = RecordingKeyStore::install(true, QStringLiteral("stored-key"));
        // Reads are held before the reading starts, which makes the waiting state certain: the
        // store cannot answer until release_reads(), however fast the reading thread is.
        store->hold_reads();
        StoredKey& stored = StoredKey::instance();
        stored.start_reading();
        QVERIFY(stored.pending());
        std::optional<QString> seen_by_request;
        // Plays a request made while the store is still silent. It must not look up the key before
        // wait() returns, or it would see file-key, which the stored key is about to replace.
        std::thread request([&] {
            stored.wait();
            seen_by_request = settings_in_force().value("GEMINI_API_KEY");
        });

        SettingsWindow window(nullptr);
        window.show();
        auto* place = window.findChild<QLabel*>(QStringLiteral("key_place"));
        QVERIFY(place);
        QVERIFY(!key_field(&window)->isEnabled());
        QVERIFY(!save_button(&window)->isEnabled());
        QCOMPARE(place->text(), user_text::key_store_reading(QStringLiteral("the test's store")));
        MessageBoxSpy spy;
        key_field(&window)->setText(QStringLiteral("typed"));
        // Called directly, since the button is shut and a click would do nothing. save_key() must
        // itself refuse while the answer is out; a save would bring up a box, so none may appear.
        window.save_key();
        QVERIFY(spy.boxes.isEmpty());

        store->release_reads();
        // Joined before seen_by_request is read, so the two threads do not touch it at the same
        // time.
        request.join();
        QCOMPARE(seen_by_request, std::optional<QString>(QStringLiteral("stored-key")));
        // The window learns of the answer through the event loop, possibly after the request has
        // gone on, so this needs the wait. Once the field is open the other parts must have
        // changed with it.
        QTRY_VERIFY(key_field(&window)->isEnabled());
        QVERIFY(!stored.pending());
        QVERIFY(save_button(&window)->isEnabled());
        // The stored key replaces what was put into the field during the wait.
        QCOMPARE(key_field(&window)->text(), QStringLiteral("stored-key"));
        QCOMPARE(place->text(), user_text::key_kept_in_store(QStringLiteral("the test's store")));
        // The store ranks above the user's file, so both the value and its source change in
        // memory. The file keeps file-key until a save moves it.
        QCOMPARE(settings_in_force().source("GEMINI_API_KEY"), SettingSource::SecretStore);
        // Nothing moves before a save.
        QCOMPARE(read_file(env_path()), QByteArray("GEMINI_API_KEY=file-key\n"));
    }

    // The store is there but does not take the key: the key is not lost, it
    // stays in the file, and the box says so.
    void a_refused_store_write_keeps_the_key_in_the_file()
    {
        RecordingKeyStore* store = RecordingKeyStore::install(true, QStringLiteral("old-stored"));
        store->refuse_writes();
        // The members are given by position: the stored key is the third layer, the others stay
        // empty. The key in force thus starts out with the store as its source, and the save tries
        // the store first.
        set_settings_in_force(resolve_settings(SettingsLayers{{}, {}, store->key(), {}}).values);
        QPointer window = new SettingsWindow(nullptr);
        window->show();
        key_field(window)->setText(QStringLiteral("new-key"));
        MessageBoxSpy spy;
        window->save_key();
        QTRY_VERIFY(window.isNull());

        QCOMPARE(read_file(env_path()), QByteArray("GEMINI_API_KEY=new-key\n"));
        QCOMPARE(file_mode(env_path()), mode_t(0600));
        QCOMPARE(read_api_key(), std::optional<std::string>("new-key"));
        // The source must follow the key to its new place, as the window's text about where the
        // key is kept goes by it.
        QCOMPARE(settings_in_force().source("GEMINI_API_KEY"), SettingSource::UserFile);
        QVERIFY(!store->key()); // the old one would win at the next start
        QCOMPARE(spy.boxes.size(), 1);
        QCOMPARE(spy.boxes[0].text,
                 user_text::key_saved_in_file_instead(QStringLiteral("the test's store"), env_path()));
    }

    void windows_are_independent()
    {
        MainWindow app{SimplifySteps{}};
        app.open_settings();
        app.open_settings();
        const auto windows = app.findChildren<SettingsWindow*>();
        QCOMPARE(windows.size(), 2);
        // Tracked by QPointer since the second window deletes itself after its save, and the plain
        // pointer in the list would be left dangling.
        QPointer first = windows[0], second = windows[1];
        key_field(first)->setText(QStringLiteral("first-key"));
        key_field(second)->setText(QStringLiteral("second-key"));

        MessageBoxSpy spy;
        second->save_key();
        QTRY_VERIFY(second.isNull());
        // The other window must neither close nor take over second-key: its unsaved text stays,
        // although the key in force has changed under it.
        QVERIFY(first && first->isVisible());
        QCOMPARE(key_field(first)->text(), QStringLiteral("first-key"));
        QCOMPARE(read_api_key(), std::optional<std::string>("second-key"));
    }

    void close_with_main_window()
    {
        QPointer app = new MainWindow(SimplifySteps{});
        app->show();
        app->open_settings();
        app->open_settings();
        const auto windows = app->findChildren<SettingsWindow*>();
        QCOMPARE(windows.size(), 2);
        QPointer first = windows[0], second = windows[1];
        app->close();
        QTRY_VERIFY(app.isNull());
        // No waiting is needed here: the settings windows are children of the main window, and a
        // QObject deletes its children in its destructor, so they are gone as soon as it is.
        QVERIFY(first.isNull());
        QVERIFY(second.isNull());
    }
};

// Widgets need a QApplication, which this macro creates; the guiless variant would not do.
QTEST_MAIN(TestSettingsWindow)
#include "test_settings_window.moc"
