// A presenter that shows nothing: it records every request and answers from
// queues filled beforehand, so that no test waits on a message dialog. With
// an empty queue a message is answered with its default button and an input
// prompt or a file dialog with Cancel.
#pragma once

#include "core/kxdialogpresenter.h"

#include <QList>
#include <QPair>
#include <QString>

// Header only: the support library sits below the presenter.
class TkxScriptedPresenter : public TkxDialogPresenter
{
public:
    struct InputAnswer
    {
        bool ok = false;
        QString value;
        QList<bool> checkStates; // empty: leave the boxes as shown
    };

    void answer(int buttonResult, const QList<bool> &checkStates = {});
    void answerInput(const InputAnswer &answer);
    // The next file dialog answers OK with this file; an empty name cancels.
    // With an empty queue a file dialog is cancelled. A dialog of several
    // files takes the lines of fileName as its files.
    void answerFile(const QString &fileName, int filterIndex = 0);

    int showMessage(TkxMessageRequest &request) override;
    bool inputQuery(TkxInputRequest &request) override;
    bool fileDialog(TkxFileRequest &request) override;

    QList<TkxMessageRequest> messages;
    QList<TkxInputRequest> inputs;
    QList<TkxFileRequest> files;

private:
    struct MessageAnswer
    {
        int result;
        QList<bool> checkStates;
    };
    QList<MessageAnswer> m_messageAnswers;
    QList<InputAnswer> m_inputAnswers;
    QList<QPair<QString, int>> m_fileAnswers;
};

inline void TkxScriptedPresenter::answer(int buttonResult, const QList<bool> &checkStates)
{
    m_messageAnswers.append({buttonResult, checkStates});
}

inline void TkxScriptedPresenter::answerInput(const InputAnswer &answer)
{
    m_inputAnswers.append(answer);
}

inline int TkxScriptedPresenter::showMessage(TkxMessageRequest &request)
{
    messages.append(request); // as shown, before the answer changes it
    int result = request.defaultButton;
    if (!m_messageAnswers.isEmpty()) {
        const MessageAnswer a = m_messageAnswers.takeFirst();
        result = a.result;
        for (qsizetype i = 0; i < a.checkStates.size() && i < request.checkStates.size(); ++i)
            request.checkStates[i] = a.checkStates[i];
    }
    return result;
}

inline bool TkxScriptedPresenter::inputQuery(TkxInputRequest &request)
{
    inputs.append(request);
    if (m_inputAnswers.isEmpty())
        return false;
    const InputAnswer a = m_inputAnswers.takeFirst();
    if (a.ok) {
        request.value = a.value;
        for (qsizetype i = 0; i < a.checkStates.size() && i < request.checkStates.size(); ++i)
            request.checkStates[i] = a.checkStates[i];
    }
    return a.ok;
}

inline void TkxScriptedPresenter::answerFile(const QString &fileName, int filterIndex)
{
    m_fileAnswers.append({fileName, filterIndex});
}

inline bool TkxScriptedPresenter::fileDialog(TkxFileRequest &request)
{
    files.append(request);
    if (m_fileAnswers.isEmpty())
        return false;
    const auto [fileName, filterIndex] = m_fileAnswers.takeFirst();
    if (fileName.isEmpty())
        return false;
    request.fileName = fileName;
    request.fileNames = request.multiple ? fileName.split(QLatin1Char('\n'), Qt::SkipEmptyParts) : QStringList{fileName};
    if (!request.fileNames.isEmpty())
        request.fileName = request.fileNames.constFirst();
    if (filterIndex > 0)
        request.filterIndex = filterIndex;
    return true;
}
