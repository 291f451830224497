// TfrmSample: a read-only, stay-on-top viewer of an example source for the
// kind of program being written, opened by the Sample button of the source
// and aggregate windows. The examples ship with the program and are copied
// into the sample folder of the application-data folder when that folder is
// missing, so a user may edit or replace them.
#pragma once

#include "browser/kxforms.h"

#include <QPointer>

#include <memory>

class TfrmAggregate;
namespace Ui {
class TfrmSample;
}

class TfrmSample : public TkxForm
{
    Q_OBJECT

public:
    // Shows the sample of objectType in the viewer of owner (slot holds it:
    // one viewer per window, created on the first request, reused after).
    // A kind without a sample file, or a file that is missing: "ファイルが見つかりません。"
    // and the viewer closes. Returns the viewer shown, or nullptr.
    static TfrmSample *ShowWindow(QWidget *owner, int objectType, QPointer<TfrmSample> &slot);
    // The same for the aggregate window.
    static TfrmSample *ShowWindowAgr(TfrmAggregate *owner, int objectType, QPointer<TfrmSample> &slot);

    // AppDataDir + "sample/<kind>.sql"; empty for a kind without a sample.
    static QString SampleFileName(int objectType);
    // Copies the shipped samples into AppDataDir + "sample/" when that folder
    // does not exist yet.
    static void InstallSamples();

    ~TfrmSample() override;

    // The place under GUI\SAMPLE: the state, and while normal the position
    // and size. Loaded when the viewer is made (beside the mouse), saved
    // when it is freed.
    void LoadWindowSize() override {}
    void SaveWindowSize() override {}

private:
    explicit TfrmSample(QWidget *owner);
    bool load(int objectType);
    void placeBesideMouse();
    void savePlace() const;

    std::unique_ptr<Ui::TfrmSample> ui;
};
