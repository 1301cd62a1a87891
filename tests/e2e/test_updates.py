"""Updates from the About screen: the release server hears nothing until "Check for updates";
then the newer version is offered and downloaded with progress, and a build without a release
key refuses to install it, saying why."""
import http.server
import os
import subprocess
import tempfile
import threading

import halvion_e2e as e2e

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "release_sign.py")


class ReleaseServer:
    def __init__(self, files):
        self.files = files
        self.requests = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                outer.requests.append(self.path)
                body = outer.files.get(self.path)
                self.send_response(200 if body is not None else 404)
                body = body if body is not None else b"not found"
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.httpd.server_address[1], path)

    def stop(self):
        self.httpd.shutdown()


def target():
    machine = os.uname().machine
    return "linux-" + {"arm64": "aarch64"}.get(machine, machine)


class Updates(e2e.TestCase):
    def test_check_download_and_refusal_without_a_key(self):
        work = tempfile.mkdtemp()
        release = b"release " * 200000
        server = ReleaseServer({"/download/halvion.tar": release})
        self.addCleanup(server.stop)
        with open(os.path.join(work, "halvion.tar"), "wb") as f:
            f.write(release)
        subprocess.run(["/usr/bin/python3", TOOL, "keygen", "--secret-key", os.path.join(work, "k.pem"),
                        "--public-key", os.path.join(work, "k.pub")], check=True, stdout=subprocess.DEVNULL)
        manifest = os.path.join(work, "latest.json")
        subprocess.run(["/usr/bin/python3", TOOL, "sign", "--secret-key", os.path.join(work, "k.pem"),
                        "--file", os.path.join(work, "halvion.tar"), "--url", server.url("/download/halvion.tar"),
                        "--target", target(), "--version", "99.0.0", "--manifest", manifest], check=True)
        with open(manifest, "rb") as f:
            server.files["/releases/latest.json"] = f.read()

        me = self.hs.register("me")
        app = self.launch(env={"HALVION_UPDATE_ENDPOINT": server.url("/releases/latest.json")})
        e2e.sign_in(app, me.localpart, me.password)
        e2e.wait_for_messenger(app)
        app.press("ctrl+comma")
        app.find(role="push button", name="About").click()
        app.find(role="heading", name="About")
        self.assertEqual(server.requests, [], "the manifest was read before anyone asked")
        app.screenshot("about-before-check")

        app.find(role="push button", name="Check for updates").click()
        app.find(name="Check for updates", predicate=lambda e: e.description == "Version 99.0.0 is available")
        self.assertEqual(server.requests, ["/releases/latest.json"])
        app.screenshot("update-available")
        app.find(role="push button", name="Download").click()
        refusal = "This build has no key to verify updates with; the update was not installed."
        app.find(name="Check for updates", predicate=lambda e: e.description == refusal)
        self.assertIn("/download/halvion.tar", server.requests)
        app.screenshot("update-refused")
        # Nothing was staged.
        staged = os.path.join(app.profile_dir, "updates")
        self.assertFalse(os.path.exists(staged) and any(files for _, _, files in os.walk(staged)))


if __name__ == "__main__":
    e2e.main()
