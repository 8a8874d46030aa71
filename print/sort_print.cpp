// CRQrcPRINT::SortPrint: the sort-print runner. Each row of the sort table
// (engine/sort_list.h) is one run of pages with its destination: printed
// on a named printer, sent as a FAX through the FAX dialog, or not output.
// Each row gets a spooler job of its own named after its pages, prints
// with the paper, orientation, tray and zoom the row names, and receives
// its mark ("○" / "×") and error text (print/sort_rows.h).
#include <QCoreApplication>

#include <memory>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/var_array.h"
#include "engine/command.h"
#include "engine/sort_list.h"
#include "platform/print/printer_device.h"
#include "platform/text/codepage.h"
#include "platform/ui/command_router.h"
#include "print/fax_dialog.h"
#include "print/print_job.h"
#include "print/sort_rows.h"

namespace {

std::u16string fromAnsi(const std::string& text) { return qvr::systemCodePage().decode(text); }

void dispatchEvents()
{
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    else
        qvr::deliverPostedCommands();
}

// How a row ended.
enum class RowEnd { kSkipped, kDone, kFailed, kCancelled, kSetGone };

// The table rows of a run, in order.
std::vector<int> runRows(const CRQcTBL& table, const CRQcVAR* rows)
{
    std::vector<int> out;
    if (rows == nullptr) {
        for (int r = 1; r < table.GetCount(); ++r)
            out.push_back(r);
    } else {
        for (int i = 0; i < rows->GetCount(); ++i)
            if (const void* v = rows->Get(i))
                out.push_back(*static_cast<const int*>(v));
    }
    return out;
}

// The work of one row, from its method to the end of its job.
class SortRow {
public:
    SortRow(CRQrcPRINT& job, CRQrdPROGRESS& progress, CRQrcDOCL& set, const CRQrcDOCL::PrintHold& hold,
            CRQcTBL& table, std::unique_ptr<CRQrdFAX>& fax, QWidget* owner)
        : m_job(job), m_progress(progress), m_set(set), m_hold(hold), m_table(table), m_fax(fax), m_owner(owner)
    {
    }

    RowEnd Run(int row, int position, const std::string& title)
    {
        m_row = row;
        RQrdSortMark(m_table, row, nullptr, nullptr);
        const char16_t* key = m_table.GetText(kSortKey, row);
        if (key == nullptr || key[0] == 0)
            return RowEnd::kSkipped;
        int first = 0, last = 0;
        if (RQrdSortRowPages(m_table, row, &first, &last) == 0)
            return Fail(kRqrdSortErrPages, false);
        const std::string name = RQrdSortJobName(title, first, last);
        m_progress.SetName(fromAnsi(name).c_str());

        std::string printer, output;
        bool faxRow = false;
        switch (RQrdSortMethodOf(m_table.GetText(kSortMethod, row))) {
        case RQrdSortMethod::kNone:
            return RowEnd::kSkipped;
        case RQrdSortMethod::kPrint:
            printer = qvr::systemCodePage().encode(m_table.GetText(kSortPrinter, row));
            break;
        case RQrdSortMethod::kFax:
            if (m_fax == nullptr) {
                auto fax = std::make_unique<CRQrdFAX>(m_owner);
                if (fax->Create(m_owner) == 0)
                    return Fail(kRqrdSortErrFax, false);
                // Both the FAX dialog and the progress dialog stay in view,
                // and the progress dialog's cancel also ends a send.
                fax->PlaceBeside(m_progress.Window());
                fax->SetCancelCheck([this] { return m_progress.CancelFlag() == 1; });
                m_fax = std::move(fax);
            }
            // A refused destination is marked and ended at the control.
            if (RQrdSortFaxRow(*m_fax, m_table, row, &printer) == 0)
                return RowEnd::kFailed;
            // A control that sends the pages itself takes them as a file.
            output = m_fax->GetPageFile();
            faxRow = true;
            break;
        case RQrdSortMethod::kUnknown:
            return Fail(kRqrdSortErrMethod, false);
        }

        CRQrcCMD settings;
        RQrdSortRowSettings(m_table, row, &settings);
        if (m_job.PrintStart(&m_set, &settings, name.c_str(), printer.c_str(),
                             output.empty() ? nullptr : output.c_str()) != 0) {
            m_job.PrintEnd(0);
            return Fail(kRqrdSortErrDevice, true);
        }
        std::string device, port;
        CRQrcPRINT::sGetDevicePort(m_job.Record().hDevNames, device, port);
        m_progress.SetPrinter(fromAnsi(device).c_str());
        m_progress.SetOutput(fromAnsi(output.empty() ? port : output).c_str());
        m_progress.SetPos(position + 1);

        RowEnd end = RowEnd::kDone;
        // A row whose job started and then failed: the job is abandoned and
        // the row fails (the run's result -1). A page past the report's end
        // is a bad page number; anything else is the device's failure.
        const char16_t* failure = kRqrdSortErrDevice;
        for (int page = first; page <= last && end == RowEnd::kDone; ++page) {
            dispatchEvents();
            if (m_hold.Gone()) {
                m_job.PrintEnd(0);
                return RowEnd::kSetGone;
            }
            // Deliberate departure: a page that does not print (the job
            // is then abandoned) fails the row; it is never marked done.
            if (m_job.PrintPage(page) != 0) {
                end = RowEnd::kFailed;
                if (page > m_set.GetPageCount())
                    failure = kRqrdSortErrPages;
            } else if (m_progress.CancelFlag() == 1) {
                end = RowEnd::kCancelled;
            }
        }
        if (end == RowEnd::kDone) {
            // Deliberate departure: a job the spooler does not take fails
            // the row as a page would.
            _RQRCPRINT_JOB_* open = m_job.GetJob();
            if (open != nullptr && open->dc != nullptr && open->dc->docOpen() && open->dc->EndDoc() <= 0)
                end = RowEnd::kFailed;
        }
        m_job.PrintEnd(end == RowEnd::kDone ? 1 : 0);
        // Deliberate departure: a FAX row the control could not send fails.
        const int sent = m_fax != nullptr ? m_fax->EndRow() : 1;
        if (end == RowEnd::kCancelled)
            RQrdSortFail(m_table, row, kRqrdSortErrCancel);
        else if (end == RowEnd::kFailed)
            RQrdSortFail(m_table, row, failure);
        else if (faxRow && sent == 0 && m_progress.CancelFlag() == 1) {
            // The send was ended by the cancel.
            RQrdSortFail(m_table, row, kRqrdSortErrCancel);
            end = RowEnd::kCancelled;
        } else if (faxRow && sent == 0) {
            return Fail((std::u16string(kRqrdSortErrFax) + m_fax->FailureText()).c_str(), false);
        } else {
            RQrdSortMark(m_table, row, kRqrdSortDone, nullptr);
        }
        return end;
    }

private:
    // Marks the row failed; endRow: the FAX control's end of the row
    // follows while the FAX dialog exists.
    RowEnd Fail(const char16_t* error, bool endRow)
    {
        RQrdSortFail(m_table, m_row, error);
        if (endRow && m_fax != nullptr)
            m_fax->EndRow();
        return RowEnd::kFailed;
    }

    CRQrcPRINT& m_job;
    CRQrdPROGRESS& m_progress;
    CRQrcDOCL& m_set;
    const CRQrcDOCL::PrintHold& m_hold;
    CRQcTBL& m_table;
    std::unique_ptr<CRQrdFAX>& m_fax;
    QWidget* m_owner;
    int m_row = 0;
};

}  // namespace

int CRQrcPRINT::SortPrint(CRQrcDOCL* report, CRQcATTR* settings, const char* title, CRQcTBL* table,
                          const CRQcVAR* rows)
{
    (void)settings;  // each row prints with settings of its own
    m_count = 0;
    if (m_job)
        PrintEnd(0);
    if (report == nullptr || table == nullptr || table->GetCount() < 2)
        return -1;
    const std::vector<int> order = runRows(*table, rows);
    if (!m_progress.IsCreated() && !m_progress.Create(m_owner))
        return -1;
    m_progress.SetRange(1, static_cast<int>(order.size()));
    m_progress.Show();
    CRQcDATE::GetNowTime(m_startTime);
    // The set (and its sort table) stays as it is while events run between
    // pages; a set destroyed all the same ends the run.
    CRQrcDOCL::PrintHold hold(report);
    if (!AutoSaveAllows(*report, nullptr))
        return LeaveLoop(-1);

    const std::string name = title != nullptr ? title : "";
    RQrdSortPrinterCache caps;
    m_runCaps = &caps;
    int result = 0;
    {
        std::unique_ptr<CRQrdFAX> fax;
        SortRow runner(*this, m_progress, *report, hold, *table, fax, m_owner);
        for (std::size_t i = 0; i < order.size(); ++i) {
            const int row = order[i];
            if (row < 1 || row >= table->GetCount())
                continue;
            m_startReplaces = true;
            const RowEnd end = runner.Run(row, static_cast<int>(i), name);
            m_startReplaces = false;
            if (end == RowEnd::kSetGone) {
                m_report = nullptr;
                result = -1;
                break;
            }
            if (end == RowEnd::kDone)
                ++m_count;
            else if (end == RowEnd::kFailed)
                result = -1;
            else if (end == RowEnd::kCancelled) {
                result = 1;
                break;
            }
        }
    }
    m_runCaps = nullptr;
    return LeaveLoop(result);
}
