/*
 * Offers the recognition languages as tick boxes below one for following the translation
 * direction, and saves only on OK. The constructor fills the boxes from the settings file; after
 * that the boxes alone hold the state, and Choice reads them both for enabling OK and for what
 * accept writes.
 */
#include "app/OcrLanguageDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ocr/OcrText.h"
#include "platform/core/FileError.h"
#include "platform/ui/PelloraApplication.h"
#include "settings/OcrSettings.h"

TOcrLanguageDialog::TOcrLanguageDialog(const QString &cfgFile, QWidget *parent) : QDialog(parent), FCfgFile(cfgFile) {
    setObjectName(QStringLiteral("OcrLanguageDialog"));
    setWindowTitle(QStringLiteral("截图翻译的识别语言"));
    auto *column = new QVBoxLayout(this);
    FFollow = new QCheckBox(QStringLiteral("跟随翻译方向（非中文一方与简体中文）"), this);
    column->addWidget(FFollow);
    const QString chosen = ReadOcrLanguageSetting(cfgFile);
    // A setting that does not parse counts as empty and opens as following. Skipping empty parts
    // matters: an empty string would otherwise split into one empty name.
    const QStringList names = ParseOcrLanguages(chosen, nullptr).value_or(QString()).split('+', Qt::SkipEmptyParts);
    FFollow->setChecked(names.isEmpty());
    for (const TOcrLanguage &l : OcrLanguages()) {
        auto *box = new QCheckBox(l.Label, this);
        box->setProperty("code", l.Code);
        box->setChecked(names.contains(l.DataName));
        box->setEnabled(!FFollow->isChecked());
        column->addWidget(box);
        FLanguages.append(box);
    }
    auto *note = new QLabel(QStringLiteral("缺少的语言数据可安装 Debian 软件包 tesseract-ocr-<语言>。"), this);
    note->setWordWrap(true);
    column->addWidget(note);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    column->addWidget(buttons);
    // The call is virtual, so OK runs the override below, which saves first.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // An empty choice stands for following, so OK is disabled while neither following nor a
    // language is ticked. Disabled boxes keep their ticks.
    const auto update = [this, buttons] {
        for (QCheckBox *b : FLanguages) b->setEnabled(!FFollow->isChecked());
        buttons->button(QDialogButtonBox::Ok)->setEnabled(FFollow->isChecked() || !Choice().isEmpty());
    };
    connect(FFollow, &QCheckBox::toggled, this, update);
    for (QCheckBox *b : FLanguages) connect(b, &QCheckBox::toggled, this, update);
}

QString TOcrLanguageDialog::Choice() const {
    if (FFollow->isChecked()) return QString();
    QStringList codes;
    for (const QCheckBox *b : FLanguages)
        if (b->isChecked()) codes.append(b->property("code").toString());
    return codes.join('+');
}

// When writing fails, the dialog stays open with its ticks, so the user can retry or cancel.
void TOcrLanguageDialog::accept() {
    try {
        WriteOcrLanguageSetting(FCfgFile, Choice());
    } catch (const EFileError &e) {
        TPelloraApplication::ShowError(QString::fromUtf8(e.what()));
        return;
    }
    QDialog::accept();
}
