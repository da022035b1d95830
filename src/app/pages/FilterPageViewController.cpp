/*
 * A table ties each filter's button, caption and flag to one index, and the loops here walk that
 * table instead of naming the controls. On load the stored number picks the marked button; a press
 * then moves the mark, and accepting stores the index of the flag that is set. The flags are the
 * page's own record of the choice, and the button states are painted from them. Closing without
 * accepting leaves the stored filter alone.
 */
#include "app/pages/FilterPageViewController.h"

#include "app/settings/SettingData.h"
#include "platform/base/Localization.h"

namespace {
using Self = CFilterPageViewController;
using ButtonSlot = std::shared_ptr<plat::Button> Self::*;
using LabelSlot = std::shared_ptr<plat::Label> Self::*;

// Holds member pointers rather than addresses, so one constant table serves every instance; a row
// is applied to an object with this->*. The strings are the outlet names of the same two controls.
struct FilterRow {
    const char* button;
    ButtonSlot buttonSlot;
    const char* caption;
    LabelSlot captionSlot;
    bool Self::*flag;
};

// One row per filter type, in type order.
const FilterRow kRows[Self::kFilterCount] = {
    {"m_pBtnNonEffect", &Self::m_pBtnNonEffect, "m_plblNonEffect", &Self::m_plblNonEffect, &Self::m_bNoEffect},
    {"m_pBtnLomo1", &Self::m_pBtnLomo1, "m_plblLomo1", &Self::m_plblLomo1, &Self::m_bLomo1},
    {"m_pBtnLomo2", &Self::m_pBtnLomo2, "m_plblLomo2", &Self::m_plblLomo2, &Self::m_bLomo2},
    {"m_pBtnLomo3", &Self::m_pBtnLomo3, "m_plblLomo3", &Self::m_plblLomo3, &Self::m_bLomo3},
    {"m_pBtnLomo4", &Self::m_pBtnLomo4, "m_plblLomo4", &Self::m_plblLomo4, &Self::m_bLomo4},
    {"m_pBtnWarm", &Self::m_pBtnWarm, "m_plblWarm", &Self::m_plblWarm, &Self::m_bWarm},
    {"m_pBtnCold", &Self::m_pBtnCold, "m_plblCold", &Self::m_plblCold, &Self::m_bCold},
    {"m_pBtnSepia1", &Self::m_pBtnSepia1, "m_plblSepia1", &Self::m_plblSepia1, &Self::m_bSepia1},
    {"m_pBtnSepia2", &Self::m_pBtnSepia2, "m_plblSepia2", &Self::m_plblSepia2, &Self::m_bSepia2},
    {"m_pBtnSepia3", &Self::m_pBtnSepia3, "m_plblSepia3", &Self::m_plblSepia3, &Self::m_bSepia3},
    {"m_pBtnBW", &Self::m_pBtnBW, "m_plblBW", &Self::m_plblBW, &Self::m_bBW},
    {"m_pBtnSharp", &Self::m_pBtnSharp, "m_plblSharp", &Self::m_plblSharp, &Self::m_bSharp},
};
}  // namespace

CFilterPageViewController::CFilterPageViewController() : CMainSubPageParent("FilterPageViewController") {
    // Registers two outlets per filter straight from the table, so a new row needs no further line
    // here. It does need kFilterCount raised and a filter type with the same number.
    for (const FilterRow& row : kRows) {
        outlet(row.button, &(this->*row.buttonSlot));
        outlet(row.caption, &(this->*row.captionSlot));
    }
    outlet("m_pBtnClose", &m_pBtnClose);
    outlet("m_pBtnOK", &m_pBtnOK);
    outlet("m_pTitle", &m_pTitle);
    actionNamed("pressDownBtn", &CFilterPageViewController::pressDownBtn);
    actionNamed("pressUpBtn", &CFilterPageViewController::pressUpBtn);
    actionNamed("doApply", &CFilterPageViewController::doApply);
    actionNamed("doClose", &CFilterPageViewController::doClose);
}

// Returns plain pointers that own nothing and are valid only while the page holds the buttons. An
// unbound button leaves a null at its index, so the positions of the others don't shift.
std::array<plat::Button*, CFilterPageViewController::kFilterCount> CFilterPageViewController::filterButtons() const {
    std::array<plat::Button*, kFilterCount> out{};
    for (int i = 0; i < kFilterCount; ++i) out[std::size_t(i)] = (this->*kRows[i].buttonSlot).get();
    return out;
}

// Returns a copy, unlike flags(), which hands out addresses so that the members themselves can be
// changed.
std::array<bool, CFilterPageViewController::kFilterCount> CFilterPageViewController::filterFlags() const {
    std::array<bool, kFilterCount> out{};
    for (int i = 0; i < kFilterCount; ++i) out[std::size_t(i)] = this->*kRows[i].flag;
    return out;
}

std::array<bool*, CFilterPageViewController::kFilterCount> CFilterPageViewController::flags() {
    std::array<bool*, kFilterCount> out{};
    for (int i = 0; i < kFilterCount; ++i) out[std::size_t(i)] = &(this->*kRows[i].flag);
    return out;
}

void CFilterPageViewController::viewDidLoad() {
    CMainSubPageParent::viewDidLoad();
    // A page without a store marks nothing, as a stored number outside the filters does.
    if (CSettingDataHelper* settings = settingsOf(m_pParent)) {
        const std::uint32_t stored = settings->getIntData(kSettingFilterType);
        // The comparison is made on the unsigned number before it is narrowed to int. With 12
        // filters, 11 marks the last one, while 12 or more becomes -1, which clears every mark.
        selectButton(stored < std::uint32_t(kFilterCount) ? int(stored) : -1);
    }
    // The row index is also the number passed to filterLabelKey, so captions depend on the table's
    // order just as the stored value does.
    for (int i = 0; i < kFilterCount; ++i)
        if (auto& caption = this->*kRows[i].captionSlot)
            caption->setText(plat::localizedString(filterLabelKey(unsigned(i))));
    if (m_pTitle) m_pTitle->setText(plat::localizedString("ID_FILTER_PAGE_TITLE"));
    if (m_pBtnOK) m_pBtnOK->setTitle(plat::localizedString("ID_VELLOMI_OK"));
    if (m_pBtnClose) m_pBtnClose->setTitle(plat::localizedString("ID_VELLOMI_CANCEL"));
}

// Releases the controls but keeps the flags. When the page loads again with a store, selectButton
// overwrites them from the stored number.
void CFilterPageViewController::viewDidUnload() {
    for (const FilterRow& row : kRows) {
        this->*row.buttonSlot = nullptr;
        this->*row.captionSlot = nullptr;
    }
    m_pBtnClose = m_pBtnOK = nullptr;
    m_pTitle = nullptr;
    CMainSubPageParent::viewDidUnload();
}

// Clears all flags before setting one, which keeps at most one set. An index outside 0 to 11
// leaves none set, and that is how -1 means no filter.
void CFilterPageViewController::markOnly(int index) {
    std::array<bool*, kFilterCount> f = flags();
    for (bool* flag : f) *flag = false;
    if (index >= 0 && index < kFilterCount) *f[std::size_t(index)] = true;
}

// Moves the flag as well as the highlight, so the choice already changes when the finger goes
// down. The selected state of the buttons isn't touched until selectButton runs.
void CFilterPageViewController::setHighlightBtn(int index) {
    markOnly(index);
    const auto f = filterFlags();
    const auto buttons = filterButtons();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i]) buttons[i]->setHighlighted(f[i]);
}

// Same steps as setHighlightBtn but for the lasting selected state. Every button is written, not
// just the new one, so the earlier choice is deselected in the same pass.
void CFilterPageViewController::selectButton(int index) {
    markOnly(index);
    const auto f = filterFlags();
    const auto buttons = filterButtons();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i]) buttons[i]->setSelected(f[i]);
}

int CFilterPageViewController::indexOfSender(const plat::View* sender) const {
    // Without this test a null sender would equal the first unbound button, whose entry is also
    // null, and select that filter.
    if (!sender) return -1;
    const auto buttons = filterButtons();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == sender) return int(i);
    return -1;
}

void CFilterPageViewController::pressDownBtn(plat::View* sender) {
    // A sender that is not one of the filter buttons gives -1 and is ignored here. Passing it on
    // would clear the current mark.
    const int index = indexOfSender(sender);
    if (index >= 0) setHighlightBtn(index);
}

void CFilterPageViewController::pressUpBtn(plat::View* sender) {
    const int index = indexOfSender(sender);
    if (index >= 0) selectButton(index);
}

void CFilterPageViewController::doApply() {
    const auto f = filterFlags();
    // Stops at the first flag set and stores its index. With no flag set the loop writes nothing
    // and the earlier filter stays, yet the delegate is still told and the page still closes.
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (!f[i]) continue;
        // A settings file that cannot be written keeps the value in memory for this run.
        if (CSettingDataHelper* settings = settingsOf(m_pParent))
            (void)settings->setIntData(kSettingFilterType, std::uint32_t(i));
        break;
    }
    if (delegate) delegate->doneApplyFilterPageSetting();
    closeViewAndRemove(true);
}

void CFilterPageViewController::doClose() {
    if (delegate) delegate->doneCloseFilterPageView();
    closeViewAndRemove(true);
}
