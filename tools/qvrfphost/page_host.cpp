#include "tools/qvrfphost/page_host.h"

#include <dlfcn.h>

#include <QFile>
#include <QRandomGenerator>
#include <QUrl>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWidget>

#include <cstdio>

#include "tools/qvrfphost/script_values.h"

using qvr::Variant;

namespace {

// Finds the control's elements: each gets a placeholder <div> of the
// element's size in its place (the element itself, kept for scripting, is
// hidden). The result is the document's mark (set when its controls were
// bound; none for a new document) and, per element, its <param> names and
// values.
const char* const kDiscover = R"JS(
(function () {
  if (window.qvrfpPage !== undefined) return [window.qvrfpPage, []];
  var found = [];
  var objects = document.getElementsByTagName('object');
  for (var i = 0; i < objects.length; ++i) {
    var el = objects[i];
    var id = (el.getAttribute('classid') || '').toLowerCase().replace(/^clsid:/, '').replace(/[{}]/g, '');
    if (id !== '%CLASSID%' || el.qvrfpIndex !== undefined) continue;
    var box = document.createElement('div');
    var w = el.getAttribute('width') || '100', h = el.getAttribute('height') || '100';
    box.style.width = /^\d+$/.test(w) ? w + 'px' : w;
    box.style.height = /^\d+$/.test(h) ? h + 'px' : h;
    box.style.display = 'inline-block';
    box.className = 'qvrfp-placeholder';
    el.parentNode.insertBefore(box, el);
    el.style.display = 'none';
    el.qvrfpIndex = found.length;
    el.qvrfpBox = box;
    var params = [];
    var ps = el.getElementsByTagName('param');
    for (var j = 0; j < ps.length; ++j)
      params.push([ps[j].getAttribute('name') || '', ps[j].getAttribute('value') || '']);
    found.push(params);
  }
  window.qvrfpElements = Array.prototype.filter.call(objects, function (e) { return e.qvrfpIndex !== undefined; });
  return [-1, found];
})()
)JS";

// The placeholders' places in the view.
const char* const kPlaces = R"JS(
(window.qvrfpElements || []).map(function (el) {
  var r = el.qvrfpBox.getBoundingClientRect();
  return [Math.round(r.left), Math.round(r.top), Math.round(r.width), Math.round(r.height)];
})
)JS";

// Marks the document (%MARK%) and gives each element the control's members
// (the controls of page number %PAGE%, made for this document), once the
// channel is there. The print
// dialog's results are fetched before PrintDialogEx's Promise resolves, so
// that what the page reads then is that call's outcome.
const char* const kBind = R"JS(
window.qvrfpPage = '%MARK%';
new QWebChannel(qt.webChannelTransport, function (channel) {
  var methods = ['Init', 'PrintOutFromDialog', 'PrintDialogEx', 'SetScaleMode', 'QvrEraInfo'];
  var puts = ['FileName', 'Zoom', 'Data', 'Style'];
  var results = ['PrintInfoEx', 'PrintInfoEx_Name', 'PrintInfoEx_Printer'];
  window.qvrfpElements.forEach(function (el, i) {
    var bridge = channel.objects['qvrfp%PAGE%_' + i];
    if (!bridge) return;
    var known = {};
    results.forEach(function (g) { known[g] = bridge[g]; });
    methods.forEach(function (m) {
      el[m] = function () {
        var args = Array.prototype.slice.call(arguments);
        return new Promise(function (done) {
          bridge.invoke(m, 1, args, function (r) {
            if (m !== 'PrintDialogEx') return done(r);
            bridge.results(function (values) {
              results.forEach(function (g, k) { known[g] = values[k]; });
              done(r);
            });
          });
        });
      };
    });
    puts.forEach(function (p) {
      Object.defineProperty(el, p, { configurable: true, set: function (v) { bridge.invoke(p, 4, [v]); } });
    });
    Object.defineProperty(el, 'Title', { configurable: true, get: function () { return bridge.Title; } });
    results.forEach(function (g) {
      Object.defineProperty(el, g, { configurable: true, get: function () { return known[g]; } });
    });
    bridge.PrintOut.connect(function (count, current) {
      if (typeof el.onPrintOut === 'function') el.onPrintOut(count, current);
      var named = el.id ? window[el.id + '_PrintOut'] : undefined;
      if (typeof named === 'function') named(count, current);
      el.dispatchEvent(new CustomEvent('PrintOut', { detail: { page_count: count, page_current: current } }));
    });
  });
  if (typeof window.QvrfpReady === 'function') window.QvrfpReady();
  document.dispatchEvent(new Event('qvrfpready'));
});
)JS";

}  // namespace

QVariant QvrfpPageBridge::invoke(const QString& name, int kind, const QVariantList& args)
{
    if (m_retired || m_suspended)
        return {};
    qvr::IDispatch* d = m_control->Automation();
    qvr::DISPID id = 0;
    const std::u16string n(reinterpret_cast<const char16_t*>(name.utf16()), static_cast<std::size_t>(name.size()));
    if (d->GetIDsOfNames(n, &id) != qvr::S_OK)
        return {};
    std::vector<Variant> a;
    for (const QVariant& v : args)
        a.push_back(QvrfpFromScript(v));
    Variant result;
    // The page may go during the call: the control and this bridge stay
    // until it returns.
    m_control->AddRef();
    ++m_calls;
    const bool ok = d->Invoke(id, static_cast<unsigned>(kind), a, &result) == qvr::S_OK;
    --m_calls;
    m_control->Release();
    if (m_retired) {
        if (m_calls == 0)
            deleteLater();
        return {};
    }
    if (!ok)
        return {};
    if (n == u"PrintDialogEx")
        emit resultChanged();
    return QvrfpToScript(result);
}

void QvrfpPageBridge::Retire()
{
    m_retired = true;
    if (m_calls == 0)
        delete this;
}

QVariantList QvrfpPageBridge::results()
{
    return {printInfoEx(), printInfoExName(), printInfoExPrinter()};
}

QString QvrfpPageBridge::get(const char16_t* name)
{
    if (m_retired || m_suspended)
        return {};
    qvr::IDispatch* d = m_control->Automation();
    qvr::DISPID id = 0;
    Variant result;
    if (d->GetIDsOfNames(name, &id) != qvr::S_OK || d->Invoke(id, qvr::DISPATCH_PROPERTYGET, {}, &result) != qvr::S_OK)
        return {};
    return QvrfpToScript(result).toString();
}

void QvrfpPageBridge::Invoke(qvr::DISPID dispid, std::span<const Variant> args)
{
    if (dispid == kQvrfpDispPrintOut && args.size() == 2)
        emit PrintOut(args[0].I4(), args[1].I4());
}

QvrfpPageHost::QvrfpPageHost(std::string library) : m_library(std::move(library))
{
    m_view = new QWebEngineView;
    m_channel = new QWebChannel(this);
    m_view->page()->setWebChannel(m_channel);
    // A page that goes takes its controls out of sight and out of reach of
    // script at once (the next document's script may run before it has
    // loaded); they are gone when the next document is there, or back when
    // the same document stays, as after a move to an anchor.
    connect(m_view, &QWebEngineView::loadStarted, this, [this] {
        for (const Placed& p : m_controls) {
            p.control->CreateControlWindow(m_view)->hide();
            p.bridge->Suspend(true);
        }
    });
    connect(m_view, &QWebEngineView::loadFinished, this, [this](bool) {
        const QString classId = QString::fromLatin1(CLSID_Qvrfp.ToString().c_str()).toLower().remove('{').remove('}');
        m_view->page()->runJavaScript(QString::fromLatin1(kDiscover).replace("%CLASSID%", classId),
                                      [this](const QVariant& found) {
                                          if (!m_closing)
                                              Discovered(found);
                                      });
    });
    connect(m_view->page(), &QWebEnginePage::scrollPositionChanged, this, [this] { Place(); });
    connect(m_view->page(), &QWebEnginePage::contentsSizeChanged, this, [this] { Place(); });
}

QvrfpPageHost::~QvrfpPageHost()
{
    Clear();
    // The page answers the scripts still under way as it goes, with
    // nothing: no answer is taken any more.
    m_closing = true;
    delete m_view;
}

void QvrfpPageHost::Clear()
{
    for (Placed& p : m_controls) {
        m_channel->deregisterObject(p.bridge);
        p.control->Advise(nullptr);
        p.control->DestroyControlWindow();
        p.control->Release();
        p.bridge->Retire();
    }
    m_controls.clear();
}

IQvrfpClassFactory* QvrfpPageHost::Factory()
{
    if (m_factory != nullptr)
        return m_factory;
    // A known path: never the library search path. Never unloaded.
    void* lib = dlopen(m_library.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    auto get = lib != nullptr ? reinterpret_cast<QvrfpGetClassObjectFn>(dlsym(lib, "DllGetClassObject")) : nullptr;
    void* factory = nullptr;
    if (get == nullptr || get(&CLSID_Qvrfp, &IID_IQvrfpClassFactory, &factory) != 0) {
        std::fprintf(stderr, "qvrfphost: the web control %s does not load: %s\n", m_library.c_str(),
                     lib == nullptr ? dlerror() : "no class object");
        return nullptr;
    }
    m_factory = static_cast<IQvrfpClassFactory*>(factory);
    return m_factory;
}

void QvrfpPageHost::Open(const QUrl& page)
{
    Clear();
    m_mark.clear();
    m_view->load(page);
}

QWidget* QvrfpPageHost::ControlWindow(int i) const
{
    if (i < 0 || i >= ControlCount())
        return nullptr;
    return m_controls[static_cast<std::size_t>(i)].control->CreateControlWindow(m_view);
}

void QvrfpPageHost::Discovered(const QVariant& found)
{
    const QVariantList answer = found.toList();
    if (answer.size() == 2 && !m_mark.isEmpty() && answer[0].toString() == m_mark) {
        // The same document: its controls stay.
        for (const Placed& p : m_controls) {
            p.control->CreateControlWindow(m_view)->show();
            p.bridge->Suspend(false);
        }
        Place();
        return;
    }
    // A new document starts with no controls; its own are made for it and
    // named by its page number, so that no script reaches another page's.
    Clear();
    m_page = ++m_pages;
    QRandomGenerator* random = QRandomGenerator::system();
    m_mark = QString::number(random->generate64(), 16) + QString::number(random->generate64(), 16);
    const QVariantList elements = answer.size() == 2 ? answer[1].toList() : QVariantList();
    const std::u16string location = m_view->url().toString().toStdU16String();
    IQvrfpClassFactory* factory = elements.isEmpty() ? nullptr : Factory();
    if (factory != nullptr) {
        for (const QVariant& e : elements) {
            IQvrfpObject* control = nullptr;
            if (factory->CreateInstance(&control) != qvr::S_OK)
                break;
            control->SetPageLocation(location.c_str());
            QvrfpParamBag bag;
            for (const QVariant& p : e.toList()) {
                const QStringList nv = p.toStringList();
                if (nv.size() == 2)
                    bag.Set(nv[0].toStdU16String(), nv[1].toStdU16String());
            }
            control->Load(&bag);
            auto* bridge = new QvrfpPageBridge(control);
            control->Advise(bridge);
            const int index = static_cast<int>(m_controls.size());
            m_channel->registerObject(QStringLiteral("qvrfp%1_%2").arg(m_page).arg(index), bridge);
            m_controls.push_back({control, bridge, index});
            QWidget* window = control->CreateControlWindow(m_view);
            window->show();
            window->raise();
        }
    }
    Place();
    QFile script(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "qvrfphost: qwebchannel.js is missing\n");
        emit ready(ControlCount());
        return;
    }
    const QString bind = QString::fromLatin1(kBind).replace("%PAGE%", QString::number(m_page)).replace("%MARK%", m_mark);
    const QString code = QString::fromUtf8(script.readAll()) + bind;
    m_view->page()->runJavaScript(code, [this](const QVariant&) {
        if (!m_closing)
            emit ready(ControlCount());
    });
}

void QvrfpPageHost::Place()
{
    if (m_controls.empty())
        return;
    m_view->page()->runJavaScript(QString::fromLatin1(kPlaces), [this](const QVariant& places) {
        if (m_closing)
            return;
        const QVariantList list = places.toList();
        for (const Placed& p : m_controls) {
            if (p.index >= list.size())
                continue;
            const QVariantList r = list[p.index].toList();
            if (r.size() != 4)
                continue;
            QWidget* window = p.control->CreateControlWindow(m_view);
            window->setGeometry(r[0].toInt(), r[1].toInt(), r[2].toInt(), r[3].toInt());
            window->raise();
        }
    });
}
