// `ui shot|dump bug-report|kit-feedback|onboarding|session-end|annotation`: the
// feedback kit's forms in their sheets over a small host window, and the
// screenshot annotation editor in a window of its own. The kit's general
// feedback form is `kit-feedback`: `feedback` is the app's own window.

#include <QJsonArray>
#include <QWidget>

#include <cmath>

#include "ProbeUiKitViews.h"
#include "UI/VNKBugReportView.h"
#include "UI/VNKGeneralFeedbackDialog.h"
#include "UI/VNKOnboarding.h"
#include "UI/VNKScreenshotAnnotationEditor.h"
#include "UI/VNKSessionEndDialog.h"
#include "UI/VNKSheet.h"

namespace probe::kitviews {
namespace {

using Attach = vnk::SheetPresenter *(*)(QWidget *, vnk::SheetBinding *);

// A sheet whose screen calls `onClose`; every call is recorded.
template<typename View>
std::optional<Built> closingSheet(Driver &d, Attach attach)
{
    // The sheet is attached first, because the presenter it returns is what announces the view.
    // The callback can only be wrapped once the view has been presented.
    Built built;
    built.sheet = d.makeSheetHost();
    built.sheet.presenter = attach(built.sheet.host.get(), built.sheet.binding);
    // The presenter is also the context object, so the connection ends with it. The driver is
    // captured by reference and must outlive both the presenter and the view.
    QObject::connect(built.sheet.presenter, &vnk::SheetPresenter::presented, built.sheet.presenter, [&d](QWidget *shown) {
        auto *view = qobject_cast<View *>(shown);
        // A presented widget of another type is left alone, and nothing is recorded for it.
        if (!view)
            return;
        // The callback is copied before it is replaced. Without passing the call on, the sheet's
        // own reaction to closing would be lost.
        const std::function<void()> original = view->onClose();
        view->setOnClose([&d, original] {
            // Recorded before the original runs, so the entry exists whatever that call does to
            // the sheet.
            d.record(QStringLiteral("onClose"));
            if (original)
                original();
        });
    });
    return built;
}

std::optional<Built> onboarding(Driver &d)
{
    // The same wrapping as in closingSheet, written out because this callback carries a bool,
    // which is recorded and then handed on unchanged.
    Built built;
    built.sheet = d.makeSheetHost();
    built.sheet.presenter = vnk::vnkOnboardingSheet(built.sheet.host.get(), built.sheet.binding);
    QObject::connect(built.sheet.presenter, &vnk::SheetPresenter::presented, built.sheet.presenter, [&d](QWidget *shown) {
        auto *view = qobject_cast<vnk::VNKOnboardingView *>(shown);
        if (!view)
            return;
        const std::function<void(bool)> original = view->onFinished();
        view->setOnFinished([&d, original](bool signedIn) {
            d.record(QStringLiteral("onFinished"), signedIn);
            if (original)
                original(signedIn);
        });
    });
    // Adds the page name to the state. A null view or one of another type makes the cast fail, and
    // the page is then null.
    d.extra = [](QJsonObject &state, QWidget *view) {
        auto *onboarding = qobject_cast<vnk::VNKOnboardingView *>(view);
        state.insert(QStringLiteral("page"), onboarding ? QJsonValue(onboarding->pageName()) : QJsonValue(QJsonValue::Null));
    };
    return built;
}

// Keeps two decimals: 12.3456 becomes 1234.56, then 1235, then 12.35.
double rounded(double value)
{
    return std::round(value * 100.0) / 100.0;
}

std::optional<Built> annotation(Driver &d)
{
    // Without input the editor is still built, with empty bytes.
    const QByteArray input = d.inputBytes().value_or(QByteArray());
    auto *editor = new vnk::VNKScreenshotAnnotationEditor(
        input, [&d](QByteArray bytes) { d.recordBytes(QStringLiteral("onDone"), bytes); },
        [&d] { d.record(QStringLiteral("onCancel")); });
    editor->setWindowTitle(QStringLiteral("Screenshot"));
    editor->resize(560, 480);
    Built built;
    // The window member takes over the editor, which has no parent. The view member below points
    // to the same object.
    built.window.reset(editor);
    built.view = editor;
    d.extra = [](QJsonObject &state, QWidget *view) {
        auto *shown = qobject_cast<vnk::VNKScreenshotAnnotationEditor *>(view);
        // Both keys are written even without an editor, so a reader of the dump finds the same
        // shape in either case.
        if (!shown) {
            state.insert(QStringLiteral("canvas"), QJsonValue(QJsonValue::Null));
            state.insert(QStringLiteral("strokes"), QJsonArray());
            return;
        }
        state.insert(QStringLiteral("canvas"), QJsonArray{shown->canvasSize().width(), shown->canvasSize().height()});
        QJsonArray strokes;
        // One array per stroke, each holding [x, y] pairs in drawing order as the editor lists
        // them.
        for (const QList<QPointF> &stroke : shown->strokes()) {
            QJsonArray points;
            for (const QPointF &p : stroke)
                points.append(QJsonArray{rounded(p.x()), rounded(p.y())});
            strokes.append(points);
        }
        state.insert(QStringLiteral("strokes"), strokes);
    };
    return built;
}

// The template argument must be the class this sheet presents; with another one the cast in
// closingSheet fails and no close is recorded.
const Kind bugReport("bug-report", [](Driver &d) { return closingSheet<vnk::VNKBugReportView>(d, &vnk::vnkBugReportSheet); });
const Kind feedback("kit-feedback", [](Driver &d) { return closingSheet<vnk::VNKGeneralFeedbackDialog>(d, &vnk::vnkGeneralFeedbackSheet); });
// The function already has the signature the lambdas give the other kinds, so it is passed
// directly.
const Kind onboardingKind("onboarding", onboarding);
const Kind sessionEnd("session-end", [](Driver &d) { return closingSheet<vnk::VNKSessionEndDialog>(d, &vnk::vnkSessionEndSheet); });
const Kind annotationKind("annotation", annotation);

} // namespace
} // namespace probe::kitviews
