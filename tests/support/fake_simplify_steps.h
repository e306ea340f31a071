#pragma once

// Fakes of a simplify job's outside steps: a screen source that answers each
// selection itself, and a provider whose requests the test drives.

#include "capture/screen_source.h"
#include "summary/provider.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QTimer>

#include <exception>
#include <utility>
#include <vector>

// Answers selection n with a 20 x 10 region whose corner is at
// (1900 + n, 1060) on the screen, or with `error` when set; from the event
// loop, as the real one does, or, while `hold`, when release() is called.
class FakeScreenSource : public ScreenSource {
public:
    int selections = 0;
    std::exception_ptr error;
    bool hold = false;

    void select(SelectionDone done) override
    {
        const int n = ++selections;
        if (hold)
            held_.emplace_back(n, std::move(done));
        else
            answer(n, std::move(done));
    }
    void release()
    {
        hold = false;
        for (auto& [n, done] : std::exchange(held_, {}))
            answer(n, std::move(done));
    }

private:
    void answer(int n, SelectionDone done)
    {
        SelectionOutcome outcome;
        if (error) {
            outcome.error = error;
        } else {
            QImage screen(64, 32, QImage::Format_RGB32);
            screen.fill(QColor(40, 90, 160));
            outcome.selection = FrozenSelection{RegionSelection{4, 4, 20, 10, QPoint(1900 + n, 1060)}, screen};
        }
        QTimer::singleShot(0, [done = std::move(done), outcome] { done(outcome); });
    }

    std::vector<std::pair<int, SelectionDone>> held_;
};

// A request the test drives: what it emits reaches the job as the real
// provider's news would, on the UI thread.
class RecordingRequest : public SummaryRequest {
public:
    using SummaryRequest::SummaryRequest;
    QString image_path;
    bool cancelled = false;
    void cancel() override { cancelled = true; }
};

class RecordingProvider : public SummaryProvider {
public:
    // Requests in the order asked; null once their job has dropped them.
    QList<QPointer<RecordingRequest>> requests;
    int prepared = 0;
    QStringList listed_keys;
    ModelList models;

    SummaryRequest* ask(const QString& image_path, QObject* parent) override
    {
        auto* request = new RecordingRequest(parent);
        request->image_path = image_path;
        requests << request;
        return request;
    }
    void prepare() override { ++prepared; }
    void list_models(const QString& api_key, std::function<void(const ModelList&)> done) override
    {
        listed_keys << api_key;
        done(models);
    }
};
