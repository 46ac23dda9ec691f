#pragma once

// Session, settings and the data module of the client: state that outlives
// one screen, and small helpers that the screens share.

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

namespace vemo {
class IniFile;
}

// Session-and-settings object; one instance in `sysmain`.
class Tsysmain {
public:
    QString kid;
    QString jzbnum;
    QString jzbname;
    QString perpage;
    QString loginpwd;
    QString font;
    int fontsize = 0;
    int charset = 0;
    double bei = 1.0;
    QString qd;
    QString picurl;
    QString apiurl;
    QString upurl;
    QString token;
    QString email;
    QString sname;
    QString suser;
    QStringList rights;
    QString svermsg;
    QString xdate;
    int dateset = 0;
    int sort = 0;
};

// A list of pictures of one size that forms refer to by index.
struct ImageList {
    QSize size;
    bool transparent = false;
    bool scaled = false;
    QList<QIcon> icons;

    // The picture at the index; a null icon when there is none.
    QIcon icon(int index) const { return index >= 0 && index < icons.size() ? icons.at(index) : QIcon(); }
};

// Installed by the busy window: called with true to show it, false to hide it.
// Empty until the busy window's unit installs it.
extern std::function<void(bool show)> busyWindowHook;

// The data module: created before any window and kept for the whole run.
class Tf_data : public QObject {
    Q_OBJECT
public:
    explicit Tf_data(QObject *parent = nullptr);
    ~Tf_data() override;

    // Creates `sysmain` with its defaults and reads "jzb_set.ini" from the
    // folder (the executable's folder when empty) into it; opens that file
    // as `setini`.
    void DataModuleCreate(const QString &folder = QString());

    ImageList ImageList1;
    ImageList Imglist_28;
    ImageList imglist_32;
    ImageList imglist_left;

public slots:
    // Busy callback of every request: "star" shows the busy window, "end"
    // hides it, any other text does nothing (exact, case-sensitive).
    void ShowBusyState(const QString &state);
};

// Globals of the unit.
extern Tf_data *f_data;
extern Tsysmain *sysmain;
extern QStringList helplist;
extern vemo::IniFile *setini;
extern QString editid;
extern QString editjfid;
extern QString fs2z;

// The program's date and time formats, in Qt's notation.
extern QString ShortDateFormat; // "yyyy-MM-dd"
extern QString LongDateFormat;  // "yyyy-MM-dd"
extern QString ShortTimeFormat; // "hh:mm:ss"
extern QString LongTimeFormat;  // "hh:mm:ss"
extern QChar DateSeparator;     // '-'
extern QChar TimeSeparator;     // ':'

// Sets the program's own date and time formats above.
void SetProgramDateFormats();
// The application title "Vemo收支记账软件", the caption of boxes given none.
// Windows show only their own titles.
void SetApplicationTitle();
// The program's formats; the desktop's own date format is left alone here.
void SetDateFormats();

// Creates the data module into `f_data` and runs its DataModuleCreate.
Tf_data *CreateDataModule(const QString &folder = QString());

// Request time field "t": local wall-clock seconds as if UTC, minus 28800.
QString RequestTimestamp();
// prefix + "yyMMddHHmmss" of now + a random number 100..998.
QString NewDocumentNumber(const QString &prefix);
// Size in bytes of the file; -1 when it cannot be opened for reading.
qint64 FileSizeOf(const QString &path);

// For tests: frees the data module, `sysmain` and `setini` and empties every
// global of the unit (the busy-window hook is left as it is).
void ResetDataModuleForTests();
