#pragma once

class QString;
class QWidget;

// The program's modal message boxes, all titled "Quillmere". They return when
// the user has dismissed the box.
void show_information(QWidget* parent, const QString& text);
void show_error(QWidget* parent, const QString& text);
