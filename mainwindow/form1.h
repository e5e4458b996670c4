#pragma once
// The main window: the saber link, the colour bank editor, the sound lists
// and the menus. Its handlers live in one .cpp per concern.
#include <QDeadlineTimer>
#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "colour/rgbwcolour.h"
#include "mainwindow/debuglog.h"
#include "mainwindow/widgets.h"
#include "platform/errorbox.h"
#include "platform/serial.h"

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class QTimer;
class TIniFile;
class THTTPClient;
class TDownloadFile;

class TForm1 : public QMainWindow {
    Q_OBJECT
    friend struct FormProbe;  // white-box access for the tests

public:
    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    // ---- menus (captions, shortcuts and states as designed) ----
    QMenu *menuFile, *MenuItem2, *menuConnect, *menuTools, *menuHelp;
    QAction *miSaveBank, *miLoadBank, *MenuItem1, *miSaveAll, *miLoadAll, *miSep10, *miExit;
    QAction *miCopyBuild, *miCopySerial, *miCopyDebug, *MenuItem6, *miCopyColour, *miPasteColour;
    QAction *miRescan, *miSep13, *miOpenPort, *miClosePort;
    QAction *miDebug, *miExtraDebugInfo, *miClearLog, *MenuItem3, *miAutoPreview, *miAdvancedOptions,
        *miSendCommand, *miRGBW255, *N1, *miCheckOnConnect, *miCheckFirmwareNow, *miLoadFirmware;
    QAction *miCheckUpdate, *N2, *miHelp, *miLicence, *miAbout;
    QMenu *PopupMenu1;
    QAction *CopyFirmware, *CopySerial, *Cancel;

    QTimer *TimerRX, *Timer1;

    // ---- port row ----
    QGroupBox *GroupPort;
    QLabel *Label1;
    QComboBox *ComboBox1;
    QLabel *labStatus;
    QPushButton *btnDisconnect;

    // ---- colour banks ----
    QGroupBox *GroupBanks;
    QLabel *Label3;
    QComboBox *ComboBank;
    QPushButton *btnSendBanks, *btnResetColours;
    TPageControl *pageControl;
    QWidget *TabMain, *TabSwing, *TabClash, *TabSounds;

    QSlider *trackCRed, *TrackCGreen, *TrackCBlue, *TrackCWhite;
    QSlider *trackFRed, *TrackFGreen, *TrackFBlue, *TrackFWhite;
    QSlider *trackSwRed, *TrackSwGreen, *TrackSwBlue, *TrackSwWhite;
    QLineEdit *ledCRed, *ledCGreen, *ledCBlue, *ledCWhite;
    QLineEdit *ledFRed, *ledFGreen, *ledFBlue, *ledFWhite;
    QLineEdit *ledSwRed, *ledSwGreen, *ledSwBlue, *ledSwWhite;
    QLabel *labColourRed, *labColourGreen, *labColourBlue, *labColourWhite;
    QLabel *labClashRed, *labClashGreen, *labClashBlue, *labClashWhite;
    QLabel *labSwingRed, *labSwingGreen, *labSwingBlue, *labSwingWhite;
    TColorButton *ColorButtonMain, *ColorButtonSwing, *ColorButtonClash;
    QPushButton *btnPreview1, *btnPreview2, *btnPreview3;
    QPushButton *btnSend1, *btnSend2, *btnSend3;

    // ---- sounds page ----
    TCheckListBox *chOn, *chOff, *chHum, *chSwing, *chClash, *chSmoothA, *chSmoothB;
    QLabel *labOn, *labOff, *labHum, *labSwing, *labClash, *labSmoothA, *labSmoothB;
    QPushButton *btnRefreshLists, *btnUpload, *btnDeleteFiles;

    // ---- info and log ----
    QGroupBox *InfoBank;
    TClickLabel *labBuild, *labSerial;
    TMemo *Memo1;

    // ---- lifecycle ----
    void FormCreate(QObject *Sender);
    void FormShow(QObject *Sender);
    void FormResize(QObject *Sender);
    void FormDestroy(QObject *Sender);
    void miExitClick(QObject *Sender);

    // ---- ports ----
    void OpenSerial(QObject *Sender);
    void miRescanClick(QObject *Sender);
    void ComboBox1Select(QObject *Sender);
    void CloseSerial();
    void btnDisconnectClick(QObject *Sender);

    // ---- link ----
    // True when the whole line went out; false when it was dropped whole (a
    // link that takes nothing, or none at all) or cut part-way, which ends the link.
    bool Writeln(const QString &line);
    bool Writeln(const QString &line, bool echo);
    // The advice after a line the board may hold part of: a board that has
    // restarted reads its next command from the start.
    static QString SwitchOffAndOn();
    void PushLn(const QString &line);
    // The queue drains one command a tick (150 ms): 200 commands are 30 s of
    // link time, far more than the user's actions and the board's replies
    // queue (a bank choice 4, a listing's end 7, an identification 3), while a
    // command queued behind a full queue still goes out within 30 s. Past it a
    // command is dropped, and the log says so once until the queue has emptied.
    static constexpr int MaxQueuedCommands = 200;
    QString GetReply();
    // A read that gives up once `until` has passed, the bytes so far kept.
    QString GetReply(const QDeadlineTimer &until);
    void TimerRXTimer(QObject *Sender);
    // a dispatch pass reads for at most this long, or this many lines
    static constexpr int PassReadMs = 100;
    static constexpr int PassLines = 200;

    // ---- reply dispatcher ----
    void RxData();

    // ---- colour bank editor ----
    std::unique_ptr<TRGBWColour> GetBank(QWidget *page);
    std::unique_ptr<TRGBWColour> GetActiveBank();
    void SetBank(QWidget *page, const TRGBWColour &colour);
    void SetRange();
    void ledCRedChange(QObject *Sender);
    void trackCRedChange(QObject *Sender);
    void TrackCGreenChange(QObject *Sender);
    void TrackCBlueChange(QObject *Sender);
    void TrackCWhiteChange(QObject *Sender);
    void trackFRedChange(QObject *Sender);
    void TrackFGreenChange(QObject *Sender);
    void TrackFBlueChange(QObject *Sender);
    void TrackFWhiteChange(QObject *Sender);
    void trackSwRedChange(QObject *Sender);
    void TrackSwGreenChange(QObject *Sender);
    void TrackSwBlueChange(QObject *Sender);
    void TrackSwWhiteChange(QObject *Sender);
    void ColorButtonMainClick(QObject *Sender);
    void ColorButtonSwingClick(QObject *Sender);
    void ColorButtonClashClick(QObject *Sender);
    void ColorButtonMainColorChanged(QObject *Sender);
    void ColorButtonSwingColorChanged(QObject *Sender);
    void ColorButtonClashColorChanged(QObject *Sender);

    // ---- bank selection, writes and previews ----
    void ComboBankSelect(QObject *Sender);
    void btnSendBanksClick(QObject *Sender);
    void btnSend1Click(QObject *Sender);
    void btnSend2Click(QObject *Sender);
    void btnSend3Click(QObject *Sender);
    void Preview(const TRGBWColour &colour, bool echo);
    void AutoPreview(const TRGBWColour &colour);
    void AutoPreview();
    void pageControlChange(QObject *Sender);
    void btnPreview1Click(QObject *Sender);
    void btnPreview2Click(QObject *Sender);
    void btnPreview3Click(QObject *Sender);
    void btnResetColoursClick(QObject *Sender);

    // ---- sound selection ----
    // The board's serial flash holds 16 MiB of 4 KiB sectors and a file takes
    // at least one sector, so no board lists more than 4,096 files:
    // a listing past twice that is cut there, and says so once.
    static constexpr int MaxListedFiles = 8192;
    // A board's names are a few dozen characters, so its whole listing is some
    // hundred thousand; each of the seven lists holds a copy of every name, and
    // thousands of long ones take hundreds of MiB and stall the window for
    // seconds. A listing whose names add up past this is cut before the name
    // that passes it, and says so once (the first bound it meets is the one
    // it names).
    static constexpr qsizetype MaxListedCharacters = 1024 * 1024;
    // A list holds a listing and whatever one reply adds to it: a line is at
    // most TBlockSerial::LongestLine bytes, so a reply names at most half as
    // many files. Names past this are not shown, and the log says so once.
    static constexpr int MaxSoundEntries = MaxListedFiles + int(TBlockSerial::LongestLine / 2);
    // Likewise for the characters of a list's names: a reply adds at most
    // twice its line's length, each name of one letter and its comma coming
    // back as the name and its " **" mark.
    static constexpr qsizetype MaxSoundCharacters = MaxListedCharacters + 2 * TBlockSerial::LongestLine;
    void ClearSoundLists();
    void ApplySoundCSV(TCheckListBox *list, const QString &csv);
    void SendSoundCSV(const QString &key, TCheckListBox *list);
    void chOnClickCheck(QObject *Sender);
    void chOffClickCheck(QObject *Sender);
    void chHumClickCheck(QObject *Sender);
    void chSwingClickCheck(QObject *Sender);
    void chClashClickCheck(QObject *Sender);
    void chSmoothAClickCheck(QObject *Sender);
    void chSmoothBClickCheck(QObject *Sender);
    void btnRefreshListsClick(QObject *Sender);

    // ---- preferences and debug-log commands ----
    void LoadReg();
    void miAutoPreviewClick(QObject *Sender);
    void miAdvancedOptionsClick(QObject *Sender);
    void miRGBW255Click(QObject *Sender);
    void miDebugClick(QObject *Sender);
    void miClearLogClick(QObject *Sender);
    void miSendCommandClick(QObject *Sender);
    void miExtraDebugInfoClick(QObject *Sender);

    // ---- clipboard commands ----
    void labBuildClick(QObject *Sender);
    void labSerialClick(QObject *Sender);
    void CopyFirmwareClick(QObject *Sender);
    void CopySerialClick(QObject *Sender);
    void miCopyDebugClick(QObject *Sender);
    void miCopyColourClick(QObject *Sender);
    void miPasteColourClick(QObject *Sender);

    // ---- bank and settings files ----
    void miSaveBankClick(QObject *Sender);
    void miLoadBankClick(QObject *Sender);
    void miSaveAllClick(QObject *Sender);
    void miLoadAllClick(QObject *Sender);

    // The variable parts of a settings capture. Save All's are SaveAllCapture();
    // the firmware update gives its own, for example
    //   {.WriteBankFirst = false, .Header = {}, .Queries = {"W?", "C?", "F?"},
    //    .Expected = 17, .ExpectedWithSwing = 25, .TimeoutLog = "Firmware update aborted",
    //    .TimeoutText = "Saving data from saber timed out,\r\rFirmware update aborted.",
    //    .PollTimerOnWhenCompleted = false}
    struct TSettingsCapture {
        // write the editor's bank first (btnSendBanksClick) and drop four reply lines
        bool WriteBankFirst = false;
        // first line of the captured list and counted in it; empty for none
        QString Header;
        // queued, in this order, behind what the queue holds, after "B?" went out now
        QStringList Queries;
        // lines to wait for, header included; the second while the swing tab is shown
        int Expected = 0;
        int ExpectedWithSwing = 0;
        // logged after "Saving data from saber timed out."; the time-out box's text
        QString TimeoutLog;
        QString TimeoutText;
        // false: a completed capture leaves the poll timer off (the caller closes the link)
        bool PollTimerOnWhenCompleted = true;
    };
    enum class TCaptureOutcome { Completed, TimedOut, Refused };
    static TSettingsCapture SaveAllCapture();
    // Runs one capture: poll timer off throughout, "B?" now, the queries queued,
    // then passes of (events, one 10 ms read, progress line "#<lines>/<expected> : <pass>",
    // one queued command sent) until the count is reached or 4096 passes ran.
    // Completed: `into` holds the captured lines (header first). TimedOut: `into`
    // is empty, the two log lines and the box "Save Saber Settings" were shown.
    // Refused (nothing done, `into` untouched) while another capture or a
    // settings load runs. The poll timer is on again afterwards, except after a
    // completed capture with PollTimerOnWhenCompleted false. Sets
    // LongOperationRunning while it runs; callers that let events run should
    // check it first.
    TCaptureOutcome CaptureSettings(const TSettingsCapture &parts, QStringList &into);

    // ---- sound-file upload and erase ----
    void btnUploadClick(QObject *Sender);
    // How a file's part of an upload run ended.
    enum class TFileEnd {
        GoOn,  // sent, or left out before its bytes: the next file follows
        // Not all of the file's own bytes went out (zero bytes made up the
        // rest, or the link failed): the board's state is uncertain, so no
        // further file goes; an open link still gets the listing.
        Stop,
        // The board was left mid-handshake, waiting for a line it never got
        // whole: whatever is sent next it would take as that line or as
        // commands, so nothing further goes, not even the listing.
        StopUnlisted,
    };
    TFileEnd SendFile(const QString &path);
    void btnDeleteFilesClick(QObject *Sender);
    // "Remaining, Bytes: <n>, Time h:mm:ss  " with the seconds still needed at the rate so far
    static QString ProgressLine(qint64 size, qint64 remaining, qint64 elapsedMs);

    // ---- firmware ----
    void miLoadFirmwareClick(QObject *Sender);
    // attached to no control
    void btnFirmwareClick(QObject *Sender);
    void DoFirmware(QObject *Sender);
    void miCheckFirmwareNowClick(QObject *Sender);
    // Silent: run on connect, without the notices of a check that finds nothing to do.
    void CheckFirmwareNow(QObject *Sender, bool Silent);
    void miCheckOnConnectClick(QObject *Sender);
    // A downloaded HEX file and the SHA-256 digest text it was verified against.
    struct TVerifiedFirmware {
        const TDownloadFile &File;
        QString SHA256;
    };
    // Captures the colour settings, closes the link, runs the updater on the
    // HEX file and reopens the link; the next identification replays them.
    // A verified download goes to the updater only if it still holds the
    // verified bytes.
    void LoadFirmware(QObject *Sender, const QString &fileName, const TVerifiedFirmware *verified = nullptr);
    void RunExternalUpdater(const QStringList &arguments, const TVerifiedFirmware *verified = nullptr);

    // ---- application update check ----
    void miCheckUpdateClick(QObject *Sender);
    // The body fetched with a random "?xrnd=" query; empty text on failure,
    // whose cause is logged as "Web exception raised: ...".
    QString StringFromURL(const QString &url);
    // The "?xrnd=" number for one 32-bit draw of the system's generator:
    // 10000 to 99998, the draw's whole range spread evenly over them.
    static int QueryNumber(quint32 draw);
    // A reader over the fetched text; none when the text is empty.
    std::unique_ptr<TIniFile> IniFromURL(const QString &url);
    // False, with a log line naming it, when a version text from the server
    // could leave the folder or break the name it becomes part of.
    bool VersionFitsFileName(const QString &v);
    // Downloads url, as it is, into target (the caller deletes an old file
    // first) and logs the path, "Download successful", the size and each digest that
    // differs. True only when size and both digests match; an empty digest
    // never does. Raises EHTTPClient when the download fails.
    bool DownloadVerified(THTTPClient &client, const QString &url, const QString &target, qint64 size,
                          const QString &sha1, const QString &sha256);

    // ---- help commands ----
    void ShowHTML(const QString &title, const QString &page);
    void miHelpClick(QObject *Sender);
    void miLicenceClick(QObject *Sender);
    void miAboutClick(QObject *Sender);


protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Keeps the poll timer off while a dispatch pass or a settings capture
    // runs, and switches it on when the outermost one ends, also after a failure.
    class TPollPause {
    public:
        explicit TPollPause(TForm1 &form);
        ~TPollPause();
        TPollPause(const TPollPause &) = delete;
        TPollPause &operator=(const TPollPause &) = delete;

    private:
        TForm1 &form;
    };

    // One colour page's channels, red, green, blue, white.
    struct TChannelGroup {
        QWidget *page;
        QSlider *bars[4];
        QLineEdit *boxes[4];
        TColorButton *button;
    };
    // the swing page gives the swing group, the clash page the clash group,
    // any other page (or none) the main group
    TChannelGroup Group(QWidget *page) const;

    void CreateDesign();
    // rowCaption: the first word of the page's row captions ("Color" for "Color Red")
    void CreateColourPage(QWidget *page, const QString &rowCaption, int boxLeft, int barLeft, QSlider *(&bars)[4],
                          QLineEdit *(&boxes)[4], QLabel *(&labels)[4], TColorButton *&button,
                          const QString &buttonCaption, QPushButton *&preview, QPushButton *&write,
                          const QString &writeCaption);
    void CreateSoundsPage();
    void ConnectHandlers();
    // switches the poll timer on (never restarting a running one) or off
    void SetPollTimer(bool on);
    // the link closed its port because the device went away
    void HungUp();
    void HideColourTabs();
    bool RawDisplay() const;
    QString BankDigit() const;
    // "c<d>?", "f<d>?", "w<d>?" and "B=<d>" for the bank now selected
    QStringList BankQueries() const;
    void TrackBarRule(QWidget *page, int channel);
    void ColourButtonChanged(QWidget *page);
    void WritePage(QWidget *page, const QString &letter);
    // the colour as it goes to the saber: corrected unless raw display mode is on
    static QString SaberCSV(const TRGBWColour &colour, bool raw);
    void Dispatch(const QString &line);
    void BuildLine(const QString &line);
    void EarlyFirmware(const QString &line);
    void Identify(const QString &line);
    // Queues the queries that a line of the board asks for, unless the same
    // queries still wait in the queue whole, in order and none sent yet.
    // Commands the user gives never pass here: a bank chosen twice is two choices.
    void QueueReplyQueries(const QStringList &queries);
    bool Waiting(const QStringList &queries) const;
    void FileEntry(const QString &line);
    void LiveBank(const QString &line);
    void ColourReply(const QString &line, QWidget *page);

    // clipboard commands

    // bank and settings files
    // Marks a capture or a load as running for its whole scope, also after a failure.
    class TLongOperation {
    public:
        explicit TLongOperation(TForm1 &form);
        ~TLongOperation();
        TLongOperation(const TLongOperation &) = delete;
        TLongOperation &operator=(const TLongOperation &) = delete;

    private:
        TForm1 &form;
    };
    // Shows the save dialog; the path to write (extension appended), empty
    // when cancelled or when replacing an existing file was declined.
    QString ChooseSavePath(const QString &title, const QString &filter, const QString &extension);
    QString ChooseOpenPath(const QString &title, const QString &filter);

    // sound-file upload and erase
    void ShowLogIfHidden();
    // one handshake line read straight from the link: not logged, not dispatched
    QString UploadReply(int timeoutMs);

    // firmware update
    // the capture's variable parts for an update: reply lines only, kept for the replay
    static TSettingsCapture FirmwareCapture();
    // "Do you wish to Update Firmware to ..." naming the file; true on Yes.
    bool AskFirmwareUpdate(const QString &path);

    // application update check

    // layout and help
    // the menu bar's height where it lies inside the window, 0 where it is the platform's own
    int MenuHeight() const;


    QString AppVersion;
    QString SaberPort;
    QStringList SettingsBuffer;
    QString LastUploadDir;
    int MinFormWidth = 0;
    int MinFormHeight = 0;
    std::unique_ptr<TBlockSerial> SerialPort;
    QStringList CommandQueue;
    bool queueFullLogged = false;
    bool BankSelected = false;
    bool ListingFiles = false;
    // entries and name characters the running listing has added, and whether
    // it was cut (which the log said)
    int listedFiles = 0;
    qsizetype listedCharacters = 0;
    bool listingCutLogged = false;
    // lists that have logged that they are full, until they are emptied
    QList<const TCheckListBox *> fullSoundLists;

    int pollPauses = 0;
    // A board that keeps sending lines that fail would otherwise stack one
    // error box inside another: while one is open the rest are only logged.
    TOneErrorBox boardErrors;
    // Counts closings of the link, so an operation that lets events run can
    // tell that the link it started on has gone, even if another one took its place.
    int linkGeneration = 0;
    // Set when an operation inside a dispatch pass has stopped the pass.
    bool passStopped = false;
    bool destroyed = false;
    // Set while a settings capture or a settings-file load runs: both let
    // events run, and a file command, upload or firmware update started then
    // would mix its lines with theirs.
    bool LongOperationRunning = false;
    // state of the bank and settings files

    // state of the sound-file upload
    // options of the shared open dialog: what one command adds stays set for the next
    int OpenDialogOptions = 0;

    // state of the firmware update

    // state of the layout

};

extern TForm1 *Form1;
