/*
 * Checks the way from a frozen screen image to a PNG on disk: naming by time, cropping to a
 * selection, encoding, and saving either over a given path or under a name not yet taken. The
 * images come mostly from one function that derives each pixel from its position, so reading a
 * file back and comparing shows a shifted row or a swapped channel. Tests that write files work in
 * a temporary folder of their own, and several list it afterwards to catch leftovers. A slot
 * ending in _data supplies the rows for the slot of the same name, which runs once for each.
 */
#include "capture/capture_to_png.h"
#include "capture/png_encoder.h"
#include "capture/screen_source.h"
#include "core/error.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMutex>
#include <QTemporaryDir>
#include <QTest>

#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

// Each channel follows its own formula, so exchanged channels or axes change the picture: the
// pixel at (10, 5) is red 10, green 5 and blue 70 + 15 = 85. The pattern repeats every 256 pixels
// both ways, so a shift by exactly that much would go unseen.
QImage pattern(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, (x * 7 + y * 3) % 256));
    return image;
}

} // namespace

class TestCaptureToPng : public QObject {
    Q_OBJECT

private slots:
    void file_name_data()
    {
        QTest::addColumn<QDateTime>("time");
        QTest::addColumn<QString>("name");

        QTest::newRow("afternoon") << QDateTime(QDate(2025, 1, 31), QTime(14, 25, 3))
                                   << "screenshot_20250131_142503.png";
        QTest::newRow("every part padded")
            << QDateTime(QDate(2025, 3, 3), QTime(9, 5, 7)) << "screenshot_20250303_090507.png";
        QTest::newRow("midnight, 24-hour clock")
            << QDateTime(QDate(2024, 12, 1), QTime(0, 0, 0)) << "screenshot_20241201_000000.png";
        // The milliseconds are dropped and not rounded; rounding up would put this shot into the
        // next year.
        QTest::newRow("last second of the year")
            << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999)) << "screenshot_20241231_235959.png";
    }

    void file_name()
    {
        QFETCH(QDateTime, time);
        QFETCH(QString, name);
        QCOMPARE(screenshot_file_name(time), name);
    }

    void crop_takes_device_pixels_data()
    {
        QTest::addColumn<qreal>("ratio");
        QTest::addColumn<QRect>("device"); // expected rectangle in the frozen image

        QTest::newRow("ratio 1: exactly w x h") << 1.0 << QRect(100, 50, 10, 10);
        QTest::newRow("ratio 2") << 2.0 << QRect(200, 100, 20, 20);
        QTest::newRow("ratio 1.5") << 1.5 << QRect(150, 75, 15, 15);
    }

    void crop_takes_device_pixels()
    {
        QFETCH(qreal, ratio);
        QFETCH(QRect, device);

        QImage screen = pattern(600, 400);
        screen.setDevicePixelRatio(ratio);
        // The first four numbers are in logical pixels and are multiplied by the ratio: at 1.5, x
        // = 100 becomes 150 and a width of 10 becomes 15. The point lies outside the
        // 600-pixel-wide image and has no part in the expected rectangle.
        const FrozenSelection sel{RegionSelection{100, 50, 10, 10, QPoint(740, 50)}, screen};

        const QImage cropped = crop_selection(sel);
        QCOMPARE(cropped.size(), device.size());
        QCOMPARE(cropped.devicePixelRatio(), 1.0);
        // QImage::copy() counts in device pixels whatever the ratio, so the expected piece is cut
        // without the scaling under test.
        QImage expected = screen.copy(device);
        expected.setDevicePixelRatio(1.0);
        QCOMPARE(cropped, expected);
    }

    void png_keeps_every_pixel_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::newRow("screen grab (RGB32)") << pattern(64, 48);
        // RGB rows of an odd width are not a multiple of four bytes long.
        QTest::newRow("odd width") << pattern(13, 7);
        QTest::newRow("one pixel") << pattern(1, 1);
        QImage translucent(5, 3, QImage::Format_ARGB32);
        // Alpha runs from 0 in the first column to 240 in the last. The first column still has
        // colour, (200, 0, 80) in the bottom row, and it must survive although it is fully
        // transparent; premultiplying on the way would lose it.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                translucent.setPixel(x, y, qRgba(200, 10 * x, 40 * y, 60 * x));
        QTest::newRow("alpha") << translucent;
        QImage grey = pattern(9, 4).convertToFormat(QImage::Format_Grayscale8);
        QTest::newRow("grey") << grey;
    }

    void png_keeps_every_pixel()
    {
        QFETCH(QImage, image);
        const QByteArray png = encode_png(image);
        // The eight signature bytes that open every PNG file.
        QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
        const QImage back = QImage::fromData(png, "png");
        QCOMPARE(back.size(), image.size());
        // The reader may choose another pixel format than the source had, so both sides are
        // converted to one that holds colour and alpha without loss.
        QCOMPARE(back.convertToFormat(QImage::Format_ARGB32), image.convertToFormat(QImage::Format_ARGB32));
    }

    void writes_png_and_replaces_existing_file()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("screenshot_20250131_142503.png"));
        {
            // The inner scope closes the file, and so flushes it, before save_png() runs. Had the
            // new data been written over the old without cutting it off, the size would betray it.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(QByteArray(100000, 'x')); // longer than the new file
        }
        const QImage image = pattern(40, 30);
        save_png(image, path);

        QImage back(path, "png");
        QCOMPARE(back.size(), QSize(40, 30));
        QCOMPARE(back.convertToFormat(QImage::Format_RGB32), image);
        // A single entry also means that no temporary file was left beside the result.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    }

    void png_is_compressed()
    {
        // Plain screen content must not be written as raw pixel data.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("plain.png"));
        QImage image(800, 600, QImage::Format_RGB32);
        image.fill(qRgb(240, 240, 240));
        save_png(image, path);
        // The limit is 24,000 bytes, against 1,440,000 for the raw RGB data of this one-colour
        // image.
        QVERIFY2(QFileInfo(path).size() < 800 * 600 / 20, qPrintable(QString::number(QFileInfo(path).size())));
    }

    void write_failure_names_file_and_reason_and_leaves_nothing_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reason");

        QTest::newRow("read-only directory") << "read-only"
                                             << "Permission denied";
        QTest::newRow("directory missing") << "missing"
                                           << "No such file or directory";
        QTest::newRow("name taken by a directory") << "taken"
                                                   << "directory";
    }

    void write_failure_names_file_and_reason_and_leaves_nothing()
    {
        QFETCH(QString, setup);
        QFETCH(QString, reason);

        QTemporaryDir dir;
        QString target_dir = dir.path();
        if (setup == QLatin1String("read-only")) {
#ifdef Q_OS_UNIX
            // Root is not held back by permission bits, so the save would succeed and the row
            // would prove nothing.
            if (geteuid() == 0)
                QSKIP("root writes into read-only directories");
#else
            QSKIP("directory permissions are Unix ones");
#endif
            // Reading and entering stay allowed, so the folder can still be listed; only creating
            // files in it fails.
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
        } else if (setup == QLatin1String("missing")) {
            target_dir = dir.filePath(QStringLiteral("gone"));
        }
        const QString path = target_dir + QStringLiteral("/screenshot_20250131_142503.png");
        if (setup == QLatin1String("taken"))
            QVERIFY(QDir().mkdir(path));

        // Stays empty if nothing is thrown, and the check of its beginning then fails, so a silent
        // success is caught too.
        QString message;
        try {
            save_png(pattern(20, 20), path);
        } catch (const QuillmereError& e) {
            message = e.message();
        }
        // Gives back the write permission before the checks, which may return early; QTemporaryDir
        // needs it to clean up.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QVERIFY2(message.startsWith("Could not save the screenshot " + path + ": "), qPrintable(message));
        QVERIFY2(message.contains(reason, Qt::CaseInsensitive), qPrintable(message));
        // Hidden files are included to catch a temporary one with a leading dot. The folder made
        // for the "taken" row does not count, since only files are listed.
        QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    }

    // A taken name is never replaced: the next free one of the same second
    // gets "_2", "_3"...; a summary left without its PNG keeps its name too.
    void new_png_never_replaces_a_file_data()
    {
        QTest::addColumn<QStringList>("files"); // there before; a trailing "/" makes a folder
        QTest::addColumn<QString>("expected");
        const QString stem = QStringLiteral("screenshot_20250131_142503");
        QTest::newRow("free") << QStringList{} << stem + ".png";
        QTest::newRow("PNG of the same second") << QStringList{stem + ".png"} << stem + "_2.png";
        QTest::newRow("two of the same second") << QStringList{stem + ".png", stem + "_2.png"} << stem + "_3.png";
        // The numbers are tried from 2 upwards and the first free one is taken, not the one after
        // the highest.
        QTest::newRow("a gap is used") << QStringList{stem + ".png", stem + "_3.png"} << stem + "_2.png";
        QTest::newRow("summary without its PNG") << QStringList{stem + ".txt"} << stem + "_2.png";
        QTest::newRow("folder in the PNG's name") << QStringList{stem + ".png/"} << stem + "_2.png";
        QTest::newRow("other second only") << QStringList{"screenshot_20250131_142502.png"} << stem + ".png";
    }
    void new_png_never_replaces_a_file()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        for (const QString& f : files) {
            if (f.endsWith('/')) {
                QVERIFY(QDir(dir.path()).mkdir(f.chopped(1)));
                continue;
            }
            QFile file(dir.filePath(f));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Each file holds its own name, so the check after the save notices one that was
            // overwritten or emptied.
            file.write(f.toUtf8());
        }
        const QImage image = pattern(30, 20);
        const QString name = save_new_png(image, QDateTime(QDate(2025, 1, 31), QTime(14, 25, 3)), dir.path());
        QCOMPARE(name, expected);
        QCOMPARE(QImage(dir.filePath(name), "png").convertToFormat(QImage::Format_RGB32), image);
        for (const QString& f : files) {
            if (!f.endsWith('/')) {
                QFile file(dir.filePath(f));
                QVERIFY(file.open(QIODevice::ReadOnly));
                QCOMPARE(file.readAll(), f.toUtf8());
            }
        }
        // Files from before plus the new one, less the folders, which the listing leaves out. Two
        // PNGs give 2 + 1 - 0 = 3; the folder row gives 1 + 1 - 1 = 1.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(),
                 files.size() + 1 - files.filter("/").size());
    }

    // Jobs of the same second, at the same time: each gets a name of its own.
    void same_second_jobs_never_share_a_name()
    {
        QTemporaryDir dir;
        const QDateTime second(QDate(2025, 1, 31), QTime(14, 25, 3));
        const QImage image = pattern(64, 48);
        std::vector<std::thread> jobs;
        QMutex lock;
        QStringList names;
        for (int i = 0; i < 8; ++i)
            jobs.emplace_back([&] {
                const QString name = save_new_png(image, second, dir.path());
                // The mutex guards only the list. The save runs before it is taken, so the eight
                // calls can overlap and compete for the same name.
                QMutexLocker guard(&lock);
                names << name;
            });
        for (std::thread& job : jobs)
            job.join();
        names.sort();
        // A name given out twice would shrink the list below 8. The file count then confirms that
        // each name has a file of its own.
        names.removeDuplicates();
        QCOMPARE(names.size(), 8);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 8);
    }

    void empty_image_is_refused()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("empty.png"));
        // The refusal must come as an exception and before anything exists at the path.
        QVERIFY_THROWS_EXCEPTION(QuillmereError, save_png(QImage(), path));
        QVERIFY(!QFile::exists(path));
    }
};

QTEST_GUILESS_MAIN(TestCaptureToPng)
#include "test_capture_to_png.moc"
