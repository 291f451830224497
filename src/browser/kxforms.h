// TkxForm: the base of the definition windows and of most tool windows and
// option dialogs. It binds the window to one connection window, keeps the
// object type and the new and modified state, gives the window a tab on the
// main window's task bar, answers the program's window messages, asks before a
// modified window closes and offers hooks for window-size persistence.
//
// How a subclass is written:
//   TfrmIndex::TfrmIndex(QWidget *owner, ...) : TkxForm(owner)
//   {
//       setupUi(this);                       // or build the controls in code
//       setWindowTitle(caption);
//       if (FindWindow<TfrmIndex>(windowTitle(), true))
//           Abort();                         // the open one came to the front
//       ...read the object...
//       CreateTaskButton();
//       ShowWindow();                        // last: size, MDI, visible
//   }
// A C++ constructor cannot call the subclass's virtual operations, so the steps
// that the window's creation runs after the subclass has built its controls
// (program-wide control options, the page control, LoadWindowSize) run in
// FinishCreate(), which ShowWindow() calls; a dialog that is not an MDI child
// calls FinishCreate() itself before it is shown.
//
// The window lives in a QMdiSubWindow; closing the sub-window sends the close
// event to the form, whose answer is CloseQuery(). A window is freed when it
// closes, and with its owner window.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QKeyEvent;
class QMdiSubWindow;
class QTabWidget;
class IKxConnectionWindow;
class TfrmObject;
namespace kxforms { class OwnerLink; class KeyPreview; }

enum TSourceMode { smShow, smText };

// How a compile of a window ended.
enum class TkxCompileResult {
    // Its statements were committed (also with errors the run went on
    // past), or nothing differed from the stored object and the window
    // dropped its edits.
    Stored,
    // Nothing was sent: a check refused the edits, or the user declined a
    // question or the statements' review.
    Refused,
    // It ran and did not store: an error, Escape, the session lost, the
    // window gone.
    Failed,
};

// The end of one compile, handed to each of its steps (copied into their
// callbacks). The first call reports how the compile ended; later calls do
// nothing. Should every copy go without a call (a step's answer dropped),
// the compile ends as failed, from the event loop.
class TkxCompileEnd
{
public:
    // An end that reports nothing (a run that is no compile).
    TkxCompileEnd() = default;
    void operator()(TkxCompileResult result) const;
    // Runs the part of a step that follows an answer, as RunShowingErrors
    // does: a silent abort (a check, a No) ends the compile as refused, any
    // other error is shown and ends it as failed. True when `step` returned.
    bool Run(const std::function<void()> &step) const;

private:
    friend class TkxForm;
    struct TState;
    explicit TkxCompileEnd(std::shared_ptr<TState> state) : m_state(std::move(state)) {}
    std::shared_ptr<TState> m_state;
};

// A new window id from the process-wide counter (never 0, never reused while
// the program runs). Connection windows draw theirs from the same counter.
qint32 NewFormID();

class TkxForm : public QWidget
{
    Q_OBJECT

public:
    // owner: the connection window, the main window or another TkxForm the
    // window works for (not the Qt parent; the window is a top-level MDI child).
    explicit TkxForm(QWidget *owner, TSourceMode sourceMode = smShow);
    ~TkxForm() override;

    QWidget *Owner() const { return m_owner; }
    TfrmObject *OwnerForm() const;
    void SetOwnerForm(IKxConnectionWindow *value);
    // The connection window the window works for, as its windows see it;
    // nullptr when bound to none.
    IKxConnectionWindow *ConnectionWindow() const;
    int ObjType() const { return FObjType; }
    void SetObjType(int value);
    bool IsNew() const { return FIsNew; }
    void SetIsNew(bool value);
    bool Modified() const { return FModified; }
    // Emits ModifiedChanged when the mark changes.
    void SetModified(bool value);
    bool UseLowerName() const { return FUseLowerName; }
    // Whether the object the window shows is a TOAST table or an index on one
    // (set by the table and index windows when they load it): its Compile and
    // Delete stay off, and a modified window is not brought to the front
    // before its close question.
    bool IsToastObject() const { return FIsToastObject; }
    void SetIsToastObject(bool value) { FIsToastObject = value; }
    QString TaskCaption() const;
    void SetTaskCaption(const QString &value);
    qint32 FormID() const { return m_formId; }
    TSourceMode SourceMode = smShow;
    bool HasTaskTab() const { return m_hasTaskTab; }

    // The operations that subclasses give their meaning; empty here.
    virtual void ChangedIsNew() {}
    // Compiles the window's edits (StartCompile). `then` learns how the
    // compile ended, exactly once: inside the call when it ends there,
    // else later from the event loop. Asked for while a compile of the
    // window runs, it starts nothing and `then` learns that compile's end.
    // What the start raises (a check's silent abort, an error) reaches the
    // caller once `then` has been told.
    void Compile(std::function<void(TkxCompileResult)> then = {});
    // From the start of a compile until its end has been reported.
    bool Compiling() const { return m_compiling; }
    virtual void Reload() {}
    virtual void DBChange() {}
    // The window's size under GUI\<kind> once the window has named its kind
    // (SetWindowSizeKind); nothing otherwise.
    virtual void LoadWindowSize();
    virtual void SaveWindowSize();

    // Whether the window may close: the window's own answer (CanClose), then,
    // for a modified window, the question whether to compile. Saves the window
    // size when the answer is yes. A compile that has not ended when the
    // question returns refuses this close: the window closes by itself once
    // the compile reports it stored, and gives the close up (CloseGivenUp)
    // when it reports any other end, keeping its edits.
    bool CloseQuery();
    // The window refused a close only to close by itself once its work has
    // stopped (the user agreed to stop it) or its compile has been stored:
    // whoever asked may go on when the window is gone.
    virtual bool ClosesLater() const { return m_closesAfterLoop || m_closeWhenCompiled; }
    // Before a definition window changes page: when it is modified (and
    // `ask` holds), "compile?" with Yes (compile; a refused validation keeps
    // the mark), No (drop the mark) or Cancel. True when the page may change.
    bool AskCompileBeforePageChange(bool ask = true);

    void CreateTaskButton();
    void SetTaskIcon(int index);
    void SwitchConnectionDisplay();
    QString GetSchemaPrefix(const QString &schema) const;
    QString GetSchemaPrefixEx(const QString &schema, const QString &baseSchema) const;

    // The sub-window that holds the window; nullptr for a window outside the
    // MDI area.
    QMdiSubWindow *SubWindow() const;
    // The widget whose size is the window's size (the sub-window, or the form).
    QWidget *FrameWidget();

    // The steps of creation that need the subclass's controls (see above);
    // runs once.
    void FinishCreate();
    // FinishCreate(), then puts the window into the main window's MDI area and
    // shows it there (a plain window when there is no main window).
    void ShowWindow();

signals:
    // The window's modified mark has changed (an edit in any of its pages,
    // a compile, a read): its commands follow at once.
    void ModifiedChanged();
    // A compile of the window has ended (before Compile's `then` hears of
    // it): the window's commands follow, and other windows showing what it
    // stored read again. Not emitted for a compile that ends with the window.
    void CompileEnded(TkxCompileResult result);
    // The window will not close by itself after all (ClosesLater): the
    // compile it waited for failed or was refused.
    void CloseGivenUp();

protected:
    // The window's compile: checks the edits and starts the statements.
    // Every way it ends calls `end` (a copy goes with each step that runs
    // later); a start that returns holding the only copy ends as refused
    // (nothing was sent), and what it raises ends it as Compile says. The
    // base has nothing to compile.
    virtual void StartCompile(const TkxCompileEnd &end);
    // The window's own close-query answer; true in the base.
    virtual bool CanClose() { return true; }
    // Window-size persistence under GUI\<kind>: "Width" and "Height", read and
    // written only while the window state is normal.
    void LoadWindowSizeFrom(const QString &kind);
    void SaveWindowSizeTo(const QString &kind);
    // Names the kind under which LoadWindowSize and SaveWindowSize keep the size.
    void SetWindowSizeKind(const QString &kind) { m_windowSizeKind = kind; }
    // Runs the form's activation: selects the connection in the main window's
    // selector and the window's task tab.
    virtual void Activate();

    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyControlOptions(QObject *parent);
    void bindQueries(QObject *parent);
    void closeQueries(QObject *parent);
    // The key preview of the form: the window's controls' keys pass here first.
    bool FormKeyDown(QObject *target, QKeyEvent *event);
    friend class TkxCompileEnd;
    void endCompile(quint64 compile, TkxCompileResult result);
    // Yes to the close question: true when the compile stored the edits
    // inside the call; else the window stays and closes once it reports so.
    bool compileBeforeClose();
    void closeAfterCompile(TkxCompileResult result);

    QPointer<QWidget> m_owner;
    QPointer<TfrmObject> FOwnerForm;
    int FObjType = 0;
    bool FIsNew = false;
    bool FModified = false;
    bool FUseLowerName = false;
    bool FIsToastObject = false;
    bool m_hasTaskTab = false;
    // Set before the task tab exists, given to it when it is made.
    QString m_taskCaption;
    int m_taskImage = -1;
    bool m_finished = false;
    bool m_closesAfterLoop = false; // a close waits for the window's loop
    bool m_closeWhenCompiled = false; // a close waits for the window's compile
    bool m_compiling = false;
    quint64 m_compile = 0; // the latest compile's number
    QList<std::function<void(TkxCompileResult)>> m_compileThen;
    QString m_windowSizeKind;
    QPointer<QTabWidget> FPageControl;
    qint32 m_formId;
    QPointer<kxforms::OwnerLink> m_ownerLink;
    friend class kxforms::OwnerLink;
    friend class kxforms::KeyPreview;
};

// Destroys every window owned by owner (windows created with it as owner),
// before the owner goes itself.
void DestroyOwnedWindows(QObject *owner);
// The windows owned by owner, in MDI child order.
QList<QWidget *> OwnedWindows(QObject *owner);
