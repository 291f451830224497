// TkxDefinitionForm: the base of the windows that define one database object
// (index, constraint, policy; every later definition window derives from it).
// It keeps what those windows share: the connection window they work on, the
// caption "<KIND> - <identity>" and the task caption that follow the new
// state (ChangedIsNew), the first show (command bar widths, then the command
// states), the user's edits marking the window modified outside loading,
// and the boxes whose leaving or choice runs a handler.
//
// Its form's standard widgets are found by object name and set up once
// (setupStandardControls): the object menu, the command bar and its four
// commands, the name panel, schema box and name field, the pages and the
// source, grants and cross-reference frames.
//
// The seams of the windows that derive from it (sequence, stored program,
// aggregate; the role, user, schema, privilege, tablespace, synonym and
// database-link windows next):
// - identityText / definedName / commandBar: what the caption, the task
//   caption and the first show need.
// - refuse: a validation failure of Compile (warning, focus, silent abort).
// - runDefinitionCompile: a compile's statement list through the preview and
//   the execution dialog in one transaction; an empty list says
//   "変更箇所が見つかりませんでした。" and reloads, and an emptied source page
//   of an existing object is refused the same way instead of running a lone DROP.
// - askReload / askDelete / deleteObject: the Refresh question, the delete
//   confirmation (with the CASCADE choice where offered) and the DROP, sent
//   without a local wait (busy cursor, Escape cancels it, other windows stay
//   free; the window closes once it has run).
// - closeLater: a window that closes itself from a handler does so after the
//   handler has returned.
// - paintConnectionStrip / wireSchemaPicker: the connection's colour strip
//   and the schema pick list, built alike.
// - m_defineLoad / DefineLoading: the read of the object's definition,
//   without a local wait; Escape in the window cancels it.
// - pagObjectChange / Reload: the page in front read and shown, on a page
//   change and after the Refresh question.
// - finishOpening / showPageAfterCompile: the end of the opening and the
//   page shown after a compile, alike in every window.
#pragma once

#include "browser/kxforms.h"
#include "core/kxconnectionwindow.h"
#include "frames/definitionload.h"

#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolBar;
class TfraCross;
class TfraGrant;
class TfraMemo;
class TkxSession;
class TkxComboBox;
class TkxStrEdit;
class TkxLoadState;
struct TkxCompileTarget;

class TkxDefinitionForm : public TkxForm
{
    Q_OBJECT

public:
    // kind: the caption's first word ("INDEX").
    TkxDefinitionForm(IKxConnectionWindow *owner, const QString &kind);

    // The caption and the task caption of the new or existing object; a
    // subclass sets its controls for the state and calls this.
    void ChangedIsNew() override;
    // The enabled states of the window's commands.
    virtual void UpdateActions() {}
    // Refresh: askReload, then the page in front read and shown again.
    void Reload() override;
    // Whether the window's definition is still being read (without a local
    // wait); what it shows is complete once this is false.
    virtual bool DefinitionLoading() const { return false; }
    // The read of the definition (m_defineLoad) is running; a window that
    // reads more before it shows its object says so too.
    virtual bool DefineLoading() const { return m_defineLoad.Running(); }
    // Whether Compile re-creates the object (DROP and CREATE, or CREATE of a
    // new one) rather than altering it: a new object, a window opened on its
    // text or the source page in front; a window adds the changes of its own
    // that an ALTER cannot make.
    virtual bool IsCreateMode() const;
    // The delete command's DROP has been sent and has not been answered yet.
    bool Deleting() const;
    // The object menu (shown in the main window's menu bar, so not a child of
    // the window); null where the form has none.
    QMenu *ObjectMenu() const { return mnuObject; }

protected:
    // The frames the set-up put into the source, grants and cross-reference
    // pages (with its framePages).
    TfraMemo *fraMemo = nullptr;
    TfraGrant *fraGrant = nullptr;
    TfraCross *fraCross = nullptr;
    // The standard widgets, found by object name in the window's form by
    // setupStandardControls; null where the form has none.
    QMenu *mnuObject = nullptr;
    QToolBar *tolCmd = nullptr;
    QWidget *pnlName = nullptr;
    TkxComboBox *cmbSchema = nullptr;
    TkxStrEdit *txtName = nullptr;
    QTabWidget *pagObject = nullptr;
    QWidget *tabDefine = nullptr;
    QWidget *tabSource = nullptr;
    QWidget *tabGrant = nullptr;
    QWidget *tabCross = nullptr;
    QAction *actCompile = nullptr;
    QAction *actDelete = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actExit = nullptr;

    // Takes the standard widgets of the form whose setupUi has just run and
    // sets them up alike: the tool menu bar (mnuTool) hidden and the object
    // menu shown in the main window's menu bar, the icons of the four
    // commands, the connection's colour strip (pnlPersonalColor) and the
    // commands wired: Compile (then the command states), Delete
    // (deleteCommand) and Refresh with their errors shown, Exit closing the
    // window.
    // With framePages, the editor (code assist on the connection window),
    // privileges and cross-reference frames go into the layouts laySource,
    // layGrant and layCross the form has.
    void setupStandardControls(const std::function<void()> &deleteCommand, bool framePages = true);
    // Only takes the standard widgets by name, for a window that sets them
    // up itself.
    void takeStandardWidgets();
    // The window defines an object of objectType: its kind set, and the
    // schema box and name field naming the one it opens (empty names for a
    // new one).
    void setObject(int objectType, const QString &schema, const QString &name);
    // Makes the window's form (its size kept under sizeKind), then
    // setupStandardControls.
    template <class TUi>
    void buildStandardForm(std::unique_ptr<TUi> &ui, const QString &sizeKind, const std::function<void()> &deleteCommand,
                           bool framePages = true)
    {
        SetWindowSizeKind(sizeKind);
        ui = std::make_unique<TUi>();
        ui->setupUi(this);
        setupStandardControls(deleteCommand, framePages);
    }

    // The connection window and its session; both raise "接続されていません。"
    // when it is gone.
    IKxConnectionWindow &connectionWindow() const;
    TkxSession &session() const;
    IKxConnectionWindow *connection() const;
    // The connection window itself, for what still takes it (the source
    // history, the tool windows); raises like connectionWindow.
    IKxConnectionWindow &ownerWindow() const;
    // "<KIND> - " and the identity text of the existing object.
    QString caption() const;
    // What a window shows of a new object: its name panel editable, the pages
    // that need a stored object hidden, and the name edit focused unless the
    // window opened on its source. Called from a subclass's ChangedIsNew.
    void ShowNewState(QWidget *namePanel, QTabWidget *pages, std::initializer_list<QWidget *> storedPages,
                      QWidget *nameEdit);

    // What a subclass says of itself: the object's identity text in the
    // caption, its name as typed (the task caption; the name field's text)
    // and its command bar (tolCmd).
    virtual QString identityText() const = 0;
    virtual QString definedName() const;
    virtual QToolBar *commandBar() const { return tolCmd; }
    // The page in front read and shown: a page change, and the reload.
    virtual void pagObjectChange() {}
    // The editor frame shows its text when the source page is in front.
    void showSourceInFront();
    // Runs once at the first show, after the command bar has its widths and
    // before the command states.
    virtual void firstShown() {}

    // While it lives the window loads its object: the wait cursor shows
    // (unless NoCursor) and edits mark nothing; at its end, also after a
    // failure, the window and the editor of memo, when given, are unmodified
    // and the commands are updated.
    class TLoading
    {
    public:
        enum TCursor { WaitCursor, NoCursor };
        explicit TLoading(TkxDefinitionForm &form, TCursor cursor = WaitCursor, TfraMemo *memo = nullptr);
        ~TLoading();
        TLoading(const TLoading &) = delete;
        TLoading &operator=(const TLoading &) = delete;

    private:
        TkxDefinitionForm &m_form;
        TCursor m_cursor;
        TfraMemo *m_memo;
    };

    // An edit of the user: marks the window modified and updates the
    // commands, unless the window is loading its object.
    void setModifiedByUser();
    bool m_loading = false;

    // Compile's refusal of an empty box: when text is blank, the warning
    // message, the focus to the box and a silent abort.
    void refuseIfBlank(const QString &text, QWidget *box, const QString &message);
    // The start of Compile in a window named by its name field alone: false
    // (nothing to do) while the definition is being read; else the active
    // control's edit is finished and a blank name refused (refuseIfBlank).
    bool beginNamedCompile();

    // The delete command: askDelete (with the "CASCADE オプション" box when
    // cascadeBox), then deleteObject of the statement built for the answer,
    // refreshing the object lists when asked.
    void deleteObject(bool cascadeBox, const std::function<QString(bool cascade)> &statement,
                      bool refreshLists = true);

    // Runs handler (errors shown) when the box's choice is made and when the
    // box, or its line edit, loses the focus.
    void onBoxExit(TkxComboBox *box, std::function<void()> handler);

    // A failed validation: the message with the warning icon, the focus on
    // control, then a silent abort.
    [[noreturn]] void refuse(const QString &text, QWidget *control);
    // Whether a compile may start: the definition is not being read and, for
    // an existing object, has been read (m_defineRead; the statements would
    // be built from a definition not yet read); the active control's edit is
    // finished first.
    bool readyToCompile();
    // The first refusals of every Compile: a blank name, then a blank schema;
    // without trimmed, only an empty field is blank.
    void refuseBlankIdentity(TkxComboBox *schema, QLineEdit *name, bool trimmed = true);
    // Runs a compile's list (RunCompileStatements). A list that is blank
    // after trimming, or an existing object's source page whose editor text
    // is blank (sourceText given), runs nothing: "変更箇所が見つかりませんでした。",
    // then the blank list reloads (the edits dropped: the compile ends as
    // stored) and the blank text stays (refused).
    void runDefinitionCompile(QStringList &sql, const TkxCompileTarget &target,
                              const std::function<void()> &afterCommit, const std::function<void()> &reload,
                              const TkxCompileEnd &end, const QStringList *sourceText = nullptr);
    // The compile target of the object the standard fields name (cmbSchema,
    // txtName), of the kind objectType, on table where it has one.
    TkxCompileTarget standardTarget(int objectType, const QString &table = QString()) const;
    // After a compile has run: the object no longer new, the object lists
    // refreshed and the page in front read and shown again.
    void refreshAfterCompile();
    // After a compile has run: the page the user asked for before it
    // (pageAfter, -1 for none) comes to the front unmodified, else the page
    // in front is read and shown again.
    void showPageAfterCompile(int pageAfter);
    // "全ての変更を取り消しますか？" when modified; true when the reload may go on.
    bool askReload() const;
    // "オブジェクトを削除しますか？" (No as default); with cascade given, the
    // box "CASCADE オプション", whose state it receives.
    bool askDelete(bool *cascade = nullptr) const;
    // Sends the DROP statement alone without a local wait and returns: the
    // window shows the busy cursor until it has run and Escape there cancels
    // it (quietly). Once it has run, unless the window is gone, a failure is
    // shown and the window stays as it was; else "オブジェクトが削除されました。",
    // the modified mark cleared, the object lists refreshed when asked and the
    // window closed. Ignored while an earlier DROP of the window runs.
    void deleteObject(const QString &statement, bool refreshLists);
    // Closes the window after the running handler has returned.
    void closeLater();

    // Colours strip with the connection's colour.
    void paintConnectionStrip(QWidget *strip);
    // Shows the page the open mode names (omSource, omCross, omGrant; a page
    // the window lacks is null), else first; a new object opens on first.
    // Returns the page's index.
    int openOnPage(QTabWidget *pages, int openMode, QWidget *first, QWidget *source, QWidget *grant,
                   QWidget *cross);
    // The end of a window's opening on its object (new when name is empty):
    // the page the open mode names among the standard pages (openOnPage),
    // its index in page; with loadingUntilRead, loading kept until the
    // definition is read (keepLoadingUntilRead); then the page in front read
    // (pagObjectChange), the task button made and the window shown.
    void finishOpening(const QString &name, int &page, int openMode, QWidget *first, bool loadingUntilRead);
    // The schema and name fields and the editor of a window whose source page
    // is the object: every edit of the user marks the window (and the
    // editor) modified; leaving a field runs fieldLeft (true for the schema).
    void wireSourceFields(TkxComboBox *schema, QLineEdit *name, TfraMemo *memo,
                          const std::function<void(bool)> &fieldLeft);
    // Every edit of the user in the editor marks the window and the editor
    // modified (not while loading).
    void wireSourceEditor(TfraMemo *memo);
    // The box's list: the database's schemas when it drops down.
    void wireSchemaPicker(TkxComboBox *box);

    // The read of the window's definition (cancelled by Escape, see
    // keyPressEvent).
    TkxDefinitionLoad m_defineLoad{this};
    // A definition has been read into the window.
    bool m_defineRead = false;
    // Before the shown object is read again without a local wait (Escape
    // stops it): until the answer the window shows what it had, unmodified,
    // edits counting and no definition read; then UpdateActions.
    void beginDefinitionRead();
    // The shown object read again so (beginDefinitionRead): once `read` has
    // given it and `found` says it is still there, the definition counts as
    // read and `show` shows it.
    template <class T>
    void readDefinition(TkxConnection *connection, std::function<T()> read, std::function<bool(const T &)> found,
                        std::function<void(T &)> show)
    {
        beginDefinitionRead();
        m_defineLoad.StartShowing<T>(connection, std::move(read), std::move(found), [this, show](T &value) {
            m_defineRead = true;
            show(value);
        });
    }
    // While the window opens: loading (m_loading) lasts until the definition
    // read ends, and the commands follow the read's running state.
    void keepLoadingUntilRead();

    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Escape cancels the running definition read; other keys go on to the form.
    void keyPressEvent(QKeyEvent *event) override;

private:
    TkxConnectionWindowRef m_connection;
    QString m_kind;
    bool m_shown = false;
    QList<QPair<QPointer<QObject>, std::function<void()>>> m_exits;
    TkxLoadState *m_drop = nullptr;
};
