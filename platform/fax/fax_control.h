// FAX destinations: the control that sends a run of pages as a FAX, as the
// sort print hands it the recipient and send options of a row.
//
// The control is an outside component reached by dispatch calls, one
// method per dispatch id. Strings are code-page text; a null string is
// apart from an empty one. Back ends:
//   - RecordingFaxControl: records every call and answers as told (tests);
//   - HylafaxControl (platform/fax/hylafax_control.h): hands the row's pages
//     as a PDF to HylaFAX's sendfax (the program's back end).
// createFaxControl makes the one installed by setFaxControlFactory, else
// the HylaFAX one.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace qvr::fax {

// Dispatch ids of the control's methods.
enum : int {
    kDispEndRow = 1,           // none -> none (a back end may answer a boolean: the row was sent)
    kDispSetDate = 5,          // string date -> bool
    kDispSetTime = 6,          // string time -> bool
    kDispSetCoverSheet = 7,    // string cover sheet, or null for none -> bool
    kDispSetMemo = 8,          // string memo -> bool
    kDispIsConnected = 30,     // none -> short: non-zero when ready
    kDispGetPrinterName = 32,  // none -> string: the printer the row's pages go to
    kDispSetDestination = 37,  // 13 arguments (long, 3 strings, bool, 8 strings) -> short
};

// One argument or result of a call.
struct FaxValue {
    enum Kind : int { kEmpty, kLong, kBool, kString, kNullString };
    Kind kind = kEmpty;
    long number = 0;   // kLong; kBool: 0 or 1
    std::string text;  // kString: code-page text

    static FaxValue Long(long n) { return FaxValue{kLong, n, {}}; }
    static FaxValue Bool(bool b) { return FaxValue{kBool, b ? 1 : 0, {}}; }
    static FaxValue String(std::string s) { return FaxValue{kString, 0, std::move(s)}; }
    static FaxValue Null() { return FaxValue{kNullString, 0, {}}; }
    // A string argument from a C text: NULL gives a null string.
    static FaxValue Text(const char* s) { return s != nullptr ? String(s) : Null(); }

    // A number or boolean result as an integer; 0 for any other kind.
    long AsNumber() const { return kind == kLong || kind == kBool ? number : 0; }
    // The readable form used in call records: 81, TRUE, FALSE, "text", null, empty.
    std::string ToString() const;
    bool operator==(const FaxValue&) const = default;
};

class FaxControl {
public:
    virtual ~FaxControl() = default;
    // Calls the method of a dispatch id; an unknown id or arguments that
    // do not fit it give an empty value.
    virtual FaxValue Invoke(int dispid, const std::vector<FaxValue>& args) = 0;
    // The file the pages of the current row are to be printed into, for a
    // control that sends them itself; empty when the printer named by
    // kDispGetPrinterName takes them.
    virtual std::string PageFile() { return {}; }
    // Why the control refused the last call or could not send the last
    // row, in words for the user; empty when it has nothing to say.
    virtual std::u16string FailureText() const { return {}; }
    // A control that waits for a send asks check now and then while it
    // waits; true ends the send, and the row is not sent.
    virtual void SetCancelCheck(std::function<bool()> check) { (void)check; }
};

// The calls a recording control received and the answers it gives.
struct FaxRecord {
    struct Call {
        int dispid;
        std::vector<FaxValue> args;
        // "37(81, \"03\", ..., null)"
        std::string ToString() const;
    };
    std::vector<Call> calls;
    // Answers by dispatch id; a method without one answers: 30 Long(1),
    // 32 String("FAX"), 7 8 5 6 Bool(true), 37 Long(1), 1 empty.
    std::vector<std::pair<int, FaxValue>> answers;

    void SetAnswer(int dispid, FaxValue value);
    // The calls as strings.
    std::vector<std::string> Calls() const;
};

class RecordingFaxControl : public FaxControl {
public:
    explicit RecordingFaxControl(std::shared_ptr<FaxRecord> record) : m_record(std::move(record)) {}
    FaxValue Invoke(int dispid, const std::vector<FaxValue>& args) override;

private:
    std::shared_ptr<FaxRecord> m_record;
};

using FaxControlFactory = std::function<std::unique_ptr<FaxControl>()>;
// Installs the factory createFaxControl uses (empty: the HylaFAX control);
// returns the previous one.
FaxControlFactory setFaxControlFactory(FaxControlFactory factory);
// A new control, or NULL when none can be made.
std::unique_ptr<FaxControl> createFaxControl();

}  // namespace qvr::fax
