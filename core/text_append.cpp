#include "core/text_append.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

void append_plain_text(QPlainTextEdit* area, const QString& text)
{
    if (text.isEmpty())
        return;
    QTextCursor end(area->document());
    // Inside an edit block a cursor does not work out its x position at every
    // step: that lays out and shapes the whole paragraph each time, which on a
    // long one costs more than the edit itself. The document is laid out once,
    // when the block ends.
    end.beginEditBlock();
    end.movePosition(QTextCursor::End);
    end.insertText(text);
    end.endEditBlock();
    // The paragraph being written keeps its shaped glyphs between its layout
    // and its paint, which would otherwise shape it once more.
    if (QTextLayout* layout = area->document()->lastBlock().layout())
        layout->setCacheEnabled(true);
}
