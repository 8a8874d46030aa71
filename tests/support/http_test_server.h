// An HTTP server for download tests, written in Python and started with
// PythonServer. Arguments: the folder it serves, the file it logs requests
// to, and optionally a certificate and key (then it speaks TLS). It
// answers
//   /f/NAME       the file NAME of the folder, with ETag and Last-Modified
//                 (304 to a matching If-None-Match; "?nostore" adds
//                 Cache-Control: no-store), 404 when there is none;
//   /status/CODE  that status with the body "an error page";
//   /redirect?URL a 302 to URL;
//   /slow         200 announcing 100000 bytes, then one byte and a stall;
//   /trickle      200 announcing 100000 bytes, then two bytes a second;
//   /stall        no answer at all (the connection stays open);
//   /endless      200 without a length, then bytes without end;
// anything else 404. A request for an absolute URL is taken as proxied.
// Each request is logged as "REQUEST method path [PROXIED]", one
// "H name: value" line per header (lowercase names) and "END".
#pragma once

namespace qvr::testsupport {

inline constexpr const char* kHttpTestServer = R"PY(
import email.utils, hashlib, os, ssl, sys, threading, time
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
root, log_path = sys.argv[1], sys.argv[2]
lock = threading.Lock()

class Handler(BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'
    def log_message(self, *args):
        pass
    def note(self, path, proxied):
        with lock, open(log_path, 'a') as f:
            f.write('REQUEST %s %s%s\n' % (self.command, path, ' PROXIED' if proxied else ''))
            for k, v in self.headers.items():
                f.write('H %s: %s\n' % (k.lower(), v))
            f.write('END\n')
    def reply(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        if code != 304:
            self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if code != 304:
            self.wfile.write(body)
    def do_GET(self):
        path, proxied = self.path, False
        if path.startswith('http://'):
            proxied = True
            path = '/' + path.split('/', 3)[3]
        self.note(path, proxied)
        path, _, query = path.partition('?')
        if path.startswith('/f/'):
            p = os.path.join(root, path[3:])
            if not os.path.isfile(p):
                return self.reply(404, b'missing')
            data = open(p, 'rb').read()
            etag = '"%s"' % hashlib.sha256(data).hexdigest()[:16]
            headers = [('ETag', etag), ('Last-Modified', email.utils.formatdate(os.path.getmtime(p), usegmt=True))]
            if 'nostore' in query:
                headers.append(('Cache-Control', 'no-store'))
            if self.headers.get('If-None-Match') == etag:
                return self.reply(304, b'', headers)
            return self.reply(200, data, headers)
        if path.startswith('/status/'):
            return self.reply(int(path[8:]), b'an error page')
        if path == '/redirect':
            self.send_response(302)
            self.send_header('Location', query)
            self.send_header('Content-Length', '0')
            self.end_headers()
            return
        if path == '/slow':
            self.send_response(200)
            self.send_header('Content-Length', '100000')
            self.end_headers()
            self.wfile.write(b'x')
            self.wfile.flush()
            time.sleep(60)
            return
        if path == '/trickle':
            self.send_response(200)
            self.send_header('Content-Length', '100000')
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b'xx')
                    self.wfile.flush()
                    time.sleep(1)
            except OSError:
                return
        if path == '/stall':
            time.sleep(600)
            return
        if path == '/endless':
            self.send_response(200)
            self.send_header('Connection', 'close')
            self.end_headers()
            chunk = b'\0' * 65536
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                self.close_connection = True
                return
        self.reply(404, b'unknown')

class Server(ThreadingHTTPServer):
    daemon_threads = True
    def handle_error(self, request, client_address):
        pass  # clients that go away on purpose

server = Server(('127.0.0.1', 0), Handler)
if len(sys.argv) > 4:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[3], sys.argv[4])
    server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
server.serve_forever()
)PY";

}  // namespace qvr::testsupport
