/*
 * Reads report layouts from JSON resources into the Report, Section and Control model, and keeps
 * one live instance per layout name. loadLayout opens :/layouts/<name>.json and parseLayout builds
 * the model. An unreadable document, unknown control kind, malformed box, bad colour or function
 * control without a function throws ReportError. LayoutRegistry caches layouts by lower-cased
 * name. acquire hands every caller the same shared instance until release, so edits callers make
 * to it carry over between prints.
 */
#include "Layouts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ReportError.h"

// The layouts live in a static library, whose resources must be registered by hand, once.
static void initLayoutResources() {
    // The static local runs the registration once, on the first call, and C++ guarantees that
    // initialisation happens only once even across threads.
    static const bool registered = [] {
        Q_INIT_RESOURCE(layouts);
        return true;
    }();
    Q_UNUSED(registered);
}

namespace report {

namespace {

// Kind names match case-insensitively; an unknown or absent kind throws instead of guessing.
ControlKind kindOf(const QString& k) {
    static const QHash<QString, ControlKind> kinds = {
        {QStringLiteral("label"), ControlKind::Label},
        {QStringLiteral("textbox"), ControlKind::TextBox},
        {QStringLiteral("function"), ControlKind::Function},
        {QStringLiteral("line"), ControlKind::Line},
        {QStringLiteral("shape"), ControlKind::Shape},
        {QStringLiteral("image"), ControlKind::Image}};
    auto it = kinds.constFind(k.toLower());
    if (it == kinds.constEnd())
        throw ReportError(QStringLiteral("Unknown control kind '%1'").arg(k));
    return *it;
}

// Colours are written as the layouts give them: &HBBGGRR& with blue in the high byte.
QColor colourOf(const QString& text) {
    QString hex = text;
    // "&H" is removed case-insensitively, then every remaining "&", leaving the hex digits.
    hex.remove(QStringLiteral("&H"), Qt::CaseInsensitive).remove(QLatin1Char('&'));
    bool ok = false;
    const uint v = hex.toUInt(&ok, 16);
    if (!ok) throw ReportError(QStringLiteral("Bad colour '%1'").arg(text));
    // The low byte is red: "&H00FF0000&" gives 0xFF0000, so blue 255, and "&HFF&" gives red 255.
    return QColor(v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff);
}

// Keys other than kind and box are optional. Missing text gives empty strings and missing flags
// give false, so "hidden" absent means visible. Any align other than right or centre gives Left. A
// back colour is set only when the key is present.
Control controlOf(const QJsonObject& o) {
    Control c;
    c.name = o.value(QLatin1String("name")).toString();
    c.kind = kindOf(o.value(QLatin1String("kind")).toString());
    const QJsonArray box = o.value(QLatin1String("box")).toArray();
    // box must be exactly [left, top, width, height].
    if (box.size() != 4) throw ReportError(QStringLiteral("Control '%1' has no box").arg(c.name));
    c.left = box[0].toInt();
    c.top = box[1].toInt();
    c.width = box[2].toInt();
    c.height = box[3].toInt();
    c.caption = o.value(QLatin1String("caption")).toString();
    c.dataField = o.value(QLatin1String("field")).toString();
    c.dataMember = o.value(QLatin1String("member")).toString();
    c.font = FontSpec::parse(o.value(QLatin1String("font")).toString());
    const QString align = o.value(QLatin1String("align")).toString().toLower();
    c.align = align == QLatin1String("right")    ? Align::Right
              : align == QLatin1String("centre") ? Align::Centre
                                                 : Align::Left;
    c.visible = !o.value(QLatin1String("hidden")).toBool();
    c.canGrow = o.value(QLatin1String("canGrow")).toBool();
    c.border = o.value(QLatin1String("border")).toBool();
    c.dotted = o.value(QLatin1String("dotted")).toBool();
    c.rounded = o.value(QLatin1String("rounded")).toBool();
    if (o.contains(QLatin1String("back")))
        c.backColor = colourOf(o.value(QLatin1String("back")).toString());
    const QString fn = o.value(QLatin1String("function")).toString().toLower();
    c.function = fn == QLatin1String("sum")     ? FunctionKind::Sum
                 : fn == QLatin1String("count") ? FunctionKind::Count
                                                : FunctionKind::None;
    // Only Function controls must name sum or count; other kinds may omit it.
    if (c.kind == ControlKind::Function && c.function == FunctionKind::None)
        throw ReportError(QStringLiteral("Function '%1' has no function").arg(c.name));
    return c;
}

}  // namespace

// Parse errors surface through err's message when the document is not a JSON object. Absent
// numbers read as 0. Paper size is taken only from a two-entry array; otherwise the page keeps its
// default. Sections and controls keep their file order.
Report parseLayout(const QByteArray& json) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (!doc.isObject())
        throw ReportError(QStringLiteral("Layout is not readable: %1").arg(err.errorString()));
    const QJsonObject o = doc.object();
    Report r;
    r.name = o.value(QLatin1String("name")).toString();
    r.caption = o.value(QLatin1String("caption")).toString();
    r.width = o.value(QLatin1String("width")).toInt();
    const QJsonObject m = o.value(QLatin1String("margins")).toObject();
    r.page.leftMargin = m.value(QLatin1String("left")).toInt();
    r.page.rightMargin = m.value(QLatin1String("right")).toInt();
    r.page.topMargin = m.value(QLatin1String("top")).toInt();
    r.page.bottomMargin = m.value(QLatin1String("bottom")).toInt();
    const QJsonArray paper = o.value(QLatin1String("paper")).toArray();
    if (paper.size() == 2) {
        r.page.paperWidth = paper[0].toInt();
        r.page.paperHeight = paper[1].toInt();
    }
    r.page.rollPaper = o.value(QLatin1String("rollPaper")).toBool();
    for (const QJsonValue& sv : o.value(QLatin1String("sections")).toArray()) {
        const QJsonObject so = sv.toObject();
        Section s;
        s.name = so.value(QLatin1String("name")).toString();
        s.height = so.value(QLatin1String("height")).toInt();
        for (const QJsonValue& cv : so.value(QLatin1String("controls")).toArray())
            s.controls << controlOf(cv.toObject());
        r.sections << s;
    }
    return r;
}

Report loadLayout(const QString& name) {
    initLayoutResources();
    QFile f(QStringLiteral(":/layouts/%1.json").arg(name));
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("Report layout '%1' not found").arg(name));
    return parseLayout(f.readAll());
}

QStringList layoutNames() {
    initLayoutResources();
    QStringList names;
    for (const QString& f : QDir(QStringLiteral(":/layouts")).entryList({QStringLiteral("*.json")}))
        names << f.chopped(5);
    return names;
}

// The first acquire loads and parses the layout. A ReportError propagates before insertion, so a
// failed name is not cached and the next call tries again.
std::shared_ptr<Report> LayoutRegistry::acquire(const QString& name) {
    auto it = live_.constFind(name.toLower());
    if (it != live_.constEnd()) return *it;
    auto r = std::make_shared<Report>(loadLayout(name));
    live_.insert(name.toLower(), r);
    return r;
}

bool LayoutRegistry::isLive(const QString& name) const {
    return live_.contains(name.toLower());
}

// Dropping the entry does not affect callers still holding the shared pointer. The next acquire
// loads a fresh copy from the resource, without earlier edits.
void LayoutRegistry::release(const QString& name) {
    live_.remove(name.toLower());
}

}  // namespace report
