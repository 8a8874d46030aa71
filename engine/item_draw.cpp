// Item drawing: the entry points the section and page drawing call.
// Placeholder until the item kinds are drawn: every item list draws
// nothing and succeeds.
#include "engine/report.h"

int CRQrcRPT::DrawItems(CRQcDC* dc, int, int, CRQcATTR* node, int, int, _RQRCRPT_PAGECTRL_*, double)
{
    return (dc == nullptr || node == nullptr) ? -1 : 0;
}

int CRQrcRPT::DrawItems(CRQcDC* dc, int, int, CRQcVAR*, int, int, _RQRCRPT_PAGECTRL_*, double, int)
{
    return dc == nullptr ? -1 : 0;
}

int CRQrcRPT::DrawItem(CRQcDC* dc, RECT* rect, CRQcATTR* item, int, int, _RQRCRPT_PAGECTRL_*,
                       const char16_t*, int)
{
    return (dc == nullptr || rect == nullptr || item == nullptr) ? -1 : 0;
}

const char16_t* CRQrcRPT::GetDrawItemText(CRQcATTR*, int, int, _RQRCRPT_PAGECTRL_*)
{
    return nullptr;
}

int CRQrcRPT::IsCondition(int, int, _RQRCRPT_PAGECTRL_* states, CRQcATTR* node)
{
    if (node == nullptr)
        return 0;
    return states == nullptr ? 2 : 1;
}

int CRQrcRPT::DrawImage(CRQcDC*, RECT*, CRQcATTR*, int, int, _RQRCRPT_PAGECTRL_*) { return 0; }
int CRQrcRPT::DrawOleItem(CRQcDC*, RECT*, CRQcATTR*, int, int, _RQRCRPT_PAGECTRL_*) { return 1; }
int CRQrcRPT::DrawBarcodeItem(CRQcDC*, RECT*, CRQcATTR*, int, int, _RQRCRPT_PAGECTRL_*) { return 0; }
int CRQrcRPT::DrawDllItem(CRQcDC*, RECT*, CRQcATTR*, int, int, _RQRCRPT_PAGECTRL_*) { return 0; }

int CRQrcRPT::DrawCollect(CRQcDC* dc, int, int, CRQcATTR* unit, int, int, _RQRCRPT_PAGECTRL_*, int, double, int)
{
    return (dc == nullptr || unit == nullptr) ? -1 : 0;
}

int CRQrcRPT::GetLinkItems(RQRCRPT_SUBATTR*, CRQcATTR*, CRQcVAR& out)
{
    out.Init(0);
    return 0;
}

void CRQrcRPT::ResetCollect()
{
    m_collectCells.Init(0);
    m_collectTexts.Init(0);
    m_collectValues.Init(0);
}

void CRQrcRPT::sSetLoadLibery(void* (*)(const char*, unsigned long), unsigned long) {}
