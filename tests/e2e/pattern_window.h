#pragma once
// A window with a known look, under the region that an end-to-end test or a
// benchmark drags: in this process (PatternWindow) or as a program of its own
// (QM_PATTERN_WINDOW, for a second client or a Wayland-native one).

#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

enum class PatternLook {
    White, // white only, so that whatever the program draws stands out
    Flat, // a red block on white: a small PNG, whatever the fonts
    Blocks, // solid colour blocks and a line of large text
    Text, // a page of dense small text, as a document or web page shows
};

inline const QString kPatternWindowTitle = QStringLiteral("Quillmere pattern");

class PatternWindow : public QWidget {
public:
    // Frameless, over `geometry` (the primary screen when empty); the look is
    // drawn in `marks`, in window coordinates (the whole window when empty).
    explicit PatternWindow(PatternLook look, const QRect& marks = {}, const QRect& geometry = {});

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QRect marks() const;

    PatternLook look_;
    QRect marks_;
};

// The arguments of the pattern_window program for a window at `geometry`.
QStringList pattern_window_arguments(const QRect& geometry, PatternLook look);
