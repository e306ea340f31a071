#pragma once

// How much the model thinks before it answers. Reading a screenshot needs
// little, and the service's default thinking costs seconds before the first
// word, so each request asks for the least its model takes, unless the user
// chose the model's own default (GEMINI_THINKING=model).

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <mutex>
#include <set>

inline constexpr const char* kThinkingVariable = "GEMINI_THINKING";

enum class Thinking {
    Least, // "low", the default
    ModelDefault, // "model": nothing is sent, the service decides
};

// GEMINI_THINKING's value: "low" (or unset/blank) or "model", either case.
// Throws QuillmereError naming the variable for anything else.
Thinking thinking_from_setting(const QString& value);
// The value written for `thinking`.
QString thinking_setting(Thinking thinking);

// The JSON object for generationConfig.thinkingConfig that asks `model` for
// the least thinking it takes, or empty when nothing should be sent (the
// model's default chosen, or a model that knows no such setting):
// 2.5 Flash (and Flash-Lite) {"thinkingBudget":0}; 2.5 Pro, which cannot
// switch thinking off, {"thinkingBudget":128}; 3.x and later and the moving
// "-latest" aliases {"thinkingLevel":"low"}.
QByteArray thinking_config(const QString& model, Thinking thinking);

// `body` (a JSON object as build_request_body makes it) with
// generationConfig.thinkingConfig set to `config`; unchanged when it is empty.
QByteArray with_thinking_config(const QByteArray& body, const QByteArray& config);

// Whether an answer other than 200 refuses the thinking setting: 400 with
// error.status INVALID_ARGUMENT whose message speaks of thinking.
bool is_thinking_refusal(int status, QByteArrayView body);

// The models that refused the setting since the program started; they are
// asked without it from then on. Any thread.
class ThinkingRefusals {
public:
    bool refused(const QString& model) const;
    void remember(const QString& model);

private:
    mutable std::mutex lock_;
    std::set<QString> models_;
};

// The program's one list.
ThinkingRefusals& thinking_refusals();
