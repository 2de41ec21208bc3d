/*
 * Builds the accessory view from its generated form and holds guarded pointers to the view, the
 * rule group and the check box. The button ids 0 to 2 given while loading are the tags that the
 * getter returns and the setter looks up. A rule or check state set before loadAccessoryView() is
 * dropped, and a new load starts from the form's own state again.
 */
#include "ui/ICapturePatternController.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QRadioButton>

#include "ui_CapturePatternAccessoryView.h"

ICapturePatternController::ICapturePatternController(QObject* parent) : QObject(parent) {}

ICapturePatternController::~ICapturePatternController() {
    // The view is made without a parent; if a panel that took it over has destroyed it already,
    // the pointer is null and this does nothing.
    delete accessoryView.data();
}

bool ICapturePatternController::loadAccessoryView() {
    // The group and the check box go with the old view, which clears their guarded pointers too.
    delete accessoryView.data();
    auto ui = std::make_unique<Ui::CapturePatternAccessoryView>();
    auto* view = new QWidget;
    ui->setupUi(view);
    auto* rules = new QButtonGroup(view);
    rules->setObjectName(QStringLiteral("makePatternRulesGroup"));
    rules->addButton(ui->ruleExtension, 0);
    rules->addButton(ui->ruleBaseName, 1);
    rules->addButton(ui->ruleFileName, 2);
    connect(rules, &QButtonGroup::idClicked, this, &ICapturePatternController::changePatternRules);
    connect(ui->combinePatternWithPrev, &QCheckBox::clicked, this, &ICapturePatternController::changeCombinePattern);
    accessoryView = view;
    makePatternRules = rules;
    combinePatternWithPrev = ui->combinePatternWithPrev;
    m_pUi = std::move(ui);
    return true;
}

int ICapturePatternController::getPatternRule() const {
    if (!makePatternRules)
        return 0;
    const int rule = makePatternRules->checkedId();
    return rule < 0 ? 0 : rule;
}

void ICapturePatternController::setPatternRule(int rule) {
    if (!makePatternRules)
        return;
    if (QAbstractButton* button = makePatternRules->button(rule)) {
        button->setChecked(true);
        return;
    }
    // No rule of that tag: none is chosen.
    const bool exclusive = makePatternRules->exclusive();
    // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted for the
    // loop.
    makePatternRules->setExclusive(false);
    for (QAbstractButton* button : makePatternRules->buttons())
        button->setChecked(false);
    makePatternRules->setExclusive(exclusive);
}

bool ICapturePatternController::isCombPatWithPrev() const {
    return combinePatternWithPrev ? combinePatternWithPrev->isChecked() : true;
}

void ICapturePatternController::setCombPatWithPrev(bool on) {
    if (combinePatternWithPrev)
        combinePatternWithPrev->setChecked(on);
}
