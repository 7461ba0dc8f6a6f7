// The guide page of the real program in headless Chromium: what it shows, what its form sends,
// and a settings change that restarts the program on a new port.
//   TANDEMPASTE_PROGRAM=/abs/path/tandempaste [TANDEMPASTE_SCREENSHOT=out.png] node --test
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import net from "node:net";
import path from "node:path";
import { chromium } from "playwright-core";

const program = process.env.TANDEMPASTE_PROGRAM;
const screenshot = process.env.TANDEMPASTE_SCREENSHOT;
const hostileName = "<img src=x onerror=alert(1)>&";
const portError = "Port number must be between 1 and 65535";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Resolves to null after the time, without keeping the test process alive.
const expiry = (ms) => new Promise((resolve) => setTimeout(resolve, ms, null).unref());

// Waits for a condition, up to a generous bound; the caller asserts on the result.
async function waitUntil(condition, tries = 400, every = 50) {
    for (let i = 0; i < tries; i++) {
        if (await condition()) {
            return true;
        }
        await sleep(every);
    }
    return false;
}

function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.once("error", reject);
        server.listen(0, "127.0.0.1", () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
    });
}

async function serving(port) {
    try {
        return (await fetch(`http://127.0.0.1:${port}/favicon.ico`)).ok;
    } catch {
        return false;
    }
}

async function poll(port, password, name) {
    const reply = await fetch(`http://127.0.0.1:${port}/poll`, {
        headers: { "X-Client-Name": name, "X-Password": password, "X-Version": "0" },
    });
    assert.equal(reply.status, 200, await reply.text());
}

// One run of the program, started by this test. Its standard error is kept; a successor it starts
// inherits the same pipe, so its lines land here too.
class Program {
    // Started as "./tandempaste" from its folder when `relative`, as a user would.
    constructor(port, password, { relative = false } = {}) {
        this.port = port;
        this.log = "";
        this.status = null;
        const args = ["-port", String(port), "-password", password, "-notify", "1"];
        const stdio = ["ignore", "ignore", "pipe"];
        this.child = relative
            ? spawn(`./${path.basename(program)}`, args, { cwd: path.dirname(program), stdio })
            : spawn(program, args, { stdio });
        this.child.stderr.setEncoding("utf8");
        this.child.stderr.on("data", (text) => (this.log += text));
        this.exited = new Promise((resolve) =>
            this.child.once("exit", (code, signal) => resolve((this.status = { code, signal }))),
        );
    }
    running() {
        return this.status === null;
    }
    async stop() {
        if (this.running()) {
            this.child.kill("SIGTERM");
        }
        return this.exited;
    }
}

// The process that listens on the port, if it is a run of our program started with that port.
function successorOn(port) {
    if (port === null || port === undefined) {
        return null;
    }
    let listing = "";
    try {
        listing = execFileSync("ss", ["-ltnpH", `sport = :${port}`], { encoding: "utf8" });
    } catch {
        return null;
    }
    const found = /pid=(\d+)/.exec(listing);
    if (!found) {
        return null;
    }
    const pid = Number(found[1]);
    const argv = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0");
    const portAt = argv.indexOf("-port");
    return argv[0] === program && portAt > 0 && argv[portAt + 1] === String(port) ? pid : null;
}

function alive(pid) {
    try {
        return !/^\d+ \(.*\) Z/.test(readFileSync(`/proc/${pid}/stat`, "utf8"));
    } catch {
        return false;
    }
}

describe("guide page in a browser", () => {
    let browser;
    let page;
    let first;
    let successor = null;
    let newPort = null;
    const dialogs = [];
    const consoleErrors = [];

    // Submits the form; gives the request it sent.
    async function submit() {
        const sent = page.waitForRequest(
            (request) => new URL(request.url()).pathname === "/settings",
        );
        await page.click("button[type=submit]");
        return sent;
    }

    // Submits the form and waits for the alert it raises; gives the request and the alert's text.
    async function submitForAlert() {
        const before = dialogs.length;
        const request = await submit();
        assert.ok(await waitUntil(() => dialogs.length > before), `alerts so far: ${dialogs}`);
        return { request, alert: dialogs.at(-1) };
    }

    // Runs the action and waits until the page has loaded an address again.
    async function navigatedBy(action) {
        const navigated = page.waitForEvent(
            "framenavigated",
            (frame) => frame === page.mainFrame(),
        );
        const result = await action();
        await navigated;
        return result;
    }

    before(async () => {
        assert.ok(program && existsSync(program), "TANDEMPASTE_PROGRAM names the built program");
        assert.ok(existsSync("/usr/bin/chromium"), "needs Debian's chromium");
        const port = await freePort();
        first = new Program(port, "old-pw");
        assert.ok(await waitUntil(() => serving(port)), first.log);
        browser = await chromium.launch({
            executablePath: "/usr/bin/chromium",
            args: ["--no-sandbox"],
        });
        page = await browser.newPage();
        page.on("dialog", (dialog) => {
            dialogs.push(dialog.message());
            dialog.accept().catch(() => {});
        });
        page.on("console", (message) => {
            if (message.type() === "error") {
                consoleErrors.push(message.text());
            }
        });
    });

    // Ends every run this suite started, also after a failure: a successor left running would
    // hold the inherited pipe open and keep this process from ever ending.
    after(async () => {
        await browser?.close();
        await first?.stop();
        const successors = [successor, successorOn(first?.port), successorOn(newPort)];
        for (const pid of new Set(successors.filter((pid) => pid !== null && alive(pid)))) {
            process.kill(pid, "SIGTERM");
        }
        first?.child.stderr.destroy();
    });

    test("a device name shows as text and the settings start closed", async () => {
        await poll(first.port, "old-pw", hostileName);
        await page.goto(`http://localhost:${first.port}/`);
        assert.equal(await page.title(), "Tandempaste 使用教程 | Guide");
        const label = "已连接设备(Connected Devices)：";
        const devices = await page.locator("p", { hasText: label }).textContent();
        assert.ok(devices.startsWith(`${label}${hostileName}(`), devices);
        assert.match(devices, /\(\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d\), $/);
        // A development build has no published shortcut: the page leads to the recipe instead.
        assert.equal(await page.locator("img").count(), 0);
        assert.equal(await page.locator('a[href="/phone"]').count(), 1);
        assert.equal(await page.locator("td:text-is('PASSWORD') + td b").textContent(), "old-pw");
        assert.equal(await page.locator("details").evaluate((details) => details.open), false);
        assert.equal(await page.locator("#settings").isVisible(), false);
        assert.deepEqual(dialogs, []);
    });

    test("the recipe's link shows the recipe as text, and leads back", async () => {
        await navigatedBy(() => page.click('a[href="/phone"]'));
        assert.equal(await page.title(), "Tandempaste: the phone side");
        const recipe = await page.locator("pre").textContent();
        assert.ok(recipe.startsWith("# Tandempaste on the phone\n"), recipe.slice(0, 80));
        assert.ok(recipe.includes("<Unknown Device>"));
        assert.match(await page.locator("footer").textContent(), /^Tandempaste \d+\.\d+\.\d+$/);
        await navigatedBy(() => page.click("nav a"));
        assert.equal(await page.title(), "Tandempaste 使用教程 | Guide");
    });

    test("the script shows what the server answers", async () => {
        await page.locator("summary").click();
        assert.equal(await page.locator("#settings").isVisible(), true);
        const replies = [
            { status: 403, body: '{"error":"wrong password"}', shown: "wrong password" },
            { status: 400, body: "{}", shown: "Unable to save settings" },
            { status: 400, body: "null", shown: "Unable to save settings" },
        ];
        for (const reply of replies) {
            await page.route("**/settings", (route) =>
                route.fulfill({
                    status: reply.status,
                    contentType: "application/json",
                    body: reply.body,
                }),
            );
            assert.equal((await submitForAlert()).alert, reply.shown);
            await page.unroute("**/settings");
        }

        // A reply that is not JSON shows nothing: the next reply's alert is the only new one.
        const before = dialogs.length;
        // Unrouted before its reply is made up, the request would reach the real server.
        let answered;
        const fulfilled = new Promise((resolve) => (answered = resolve));
        await page.route("**/settings", async (route) => {
            await route.fulfill({ status: 500, body: "<html>" });
            answered();
        });
        await submit();
        await fulfilled;
        await page.unroute("**/settings");
        await page.route("**/settings", (route) => route.fulfill({ status: 400, body: "{}" }));
        assert.equal((await submitForAlert()).alert, "Unable to save settings");
        assert.equal(dialogs.length, before + 1);
        await page.unroute("**/settings");

        await page.route("**/settings", (route) => route.abort("connectionrefused"));
        assert.equal((await submitForAlert()).alert, "Unable to save settings");
        assert.ok(
            consoleErrors.some((text) => text.includes("Failed to fetch")),
            consoleErrors.join("\n"),
        );
        await page.unroute("**/settings");

        assert.equal(page.url(), `http://localhost:${first.port}/`);
        assert.ok(first.running());
    });

    test("an empty port field leads back to the port in force", async () => {
        await page.route("**/settings", (route) => route.fulfill({ status: 200, body: "" }));
        await page.fill("input[name=port]", "");
        const { alert } = await navigatedBy(submitForAlert);
        assert.equal(alert, "Saved!");
        assert.equal(page.url(), `http://localhost:${first.port}/`);
        await page.unroute("**/settings");

        // Reached through an IPv6 literal, the address keeps its brackets.
        await page.goto(`http://[::1]:${first.port}/`);
        await page.route("**/settings", (route) => route.fulfill({ status: 204, body: "" }));
        await page.locator("summary").click();
        await page.fill("input[name=port]", "");
        assert.equal((await navigatedBy(submitForAlert)).alert, "Saved!");
        assert.equal(page.url(), `http://[::1]:${first.port}/`);
        await page.unroute("**/settings");
        assert.equal(await page.title(), "Tandempaste 使用教程 | Guide");
    });

    test("an invalid port is refused and nothing restarts", async () => {
        await page.goto(`http://localhost:${first.port}/`);
        await page.locator("summary").click();
        await page.fill("input[name=port]", "70000");
        const { request, alert } = await submitForAlert();
        assert.equal(alert, portError);

        assert.equal(request.method(), "POST");
        const headers = await request.allHeaders();
        assert.equal(headers["x-password"], "old-pw");
        assert.match(headers["content-type"], /^multipart\/form-data; boundary=/);
        const body = request.postData();
        assert.ok(body.includes('name="port"\r\n\r\n70000\r\n'), body);
        assert.ok(body.includes('name="password"\r\n\r\nold-pw\r\n'), body);
        assert.ok(body.includes('name="notify"\r\n\r\non\r\n'), body);

        // An unticked box sends no notify field.
        await page.uncheck("input[name=notify]");
        const unticked = await submitForAlert();
        assert.equal(unticked.alert, portError);
        const untickedBody = unticked.request.postData();
        assert.ok(!untickedBody.includes('name="notify"'), untickedBody);

        assert.ok(first.running());
        assert.ok(await serving(first.port));
        assert.ok(first.log.includes("invalid port number"), first.log);
        assert.ok(!first.log.includes("[!]Notify:"), first.log);
        assert.equal(page.url(), `http://localhost:${first.port}/`);
    });

    test("a password a phone cannot send is refused and nothing restarts", async () => {
        await page.goto(`http://localhost:${first.port}/`);
        await page.locator("summary").click();
        for (const password of [" spaced ", "密码"]) {
            await page.fill("input[name=password]", password);
            const { alert } = await submitForAlert();
            assert.equal(alert, "Password must be printable ASCII without blanks at either end");
        }
        assert.ok(first.running());
        assert.ok(await serving(first.port));
        assert.ok(!first.log.includes("[!]Notify:"), first.log);
    });

    test("a valid change restarts the program on its new port with the new password", async () => {
        newPort = await freePort();
        await page.fill("input[name=port]", String(newPort));
        await page.fill("input[name=password]", "new-pw");
        await page.check("input[name=notify]");
        const { request, alert } = await submitForAlert();
        assert.equal(alert, "Saved!");
        assert.equal((await request.allHeaders())["x-password"], "old-pw");

        await page.waitForURL(`http://localhost:${newPort}/`, { waitUntil: "commit" });
        assert.ok(await waitUntil(() => serving(newPort)), first.log);
        successor = successorOn(newPort);
        assert.notEqual(successor, null, "the program listening on the new port");
        assert.notEqual(successor, first.child.pid);
        // The browser may have come before the successor listened: load the address again then.
        assert.ok(
            await waitUntil(
                async () => {
                    if ((await page.title()) === "Tandempaste 使用教程 | Guide") {
                        return true;
                    }
                    await page.goto(`http://localhost:${newPort}/`).catch(() => {});
                    return false;
                },
                40,
                250,
            ),
        );
        assert.equal(page.url(), `http://localhost:${newPort}/`);
        assert.equal(await page.locator("td:text-is('PASSWORD') + td b").textContent(), "new-pw");
        const shownPort = await page.locator("td:text-is('PORT') + td b").textContent();
        assert.equal(shownPort, String(newPort));
        assert.equal(await page.inputValue("input[name=password]"), "new-pw");
        assert.equal(await page.isChecked("input[name=notify]"), true);

        const status = await Promise.race([first.exited, expiry(20000)]);
        assert.deepEqual(status, { code: 0, signal: null }, "the old process ended");
        assert.ok(!(await serving(first.port)));
        assert.ok(first.log.includes("[!]Notify: on"), first.log);

        process.kill(successor, "SIGTERM");
        assert.ok(await waitUntil(() => !alive(successor)), "the successor ended");
        successor = null;
    });

    test("screenshot of the page", { skip: !screenshot }, async () => {
        const port = await freePort();
        const sample = new Program(port, "abc123", { relative: true });
        try {
            assert.ok(await waitUntil(() => serving(port)), sample.log);
            await poll(port, "abc123", "iPhone");
            const shot = await browser.newPage({ viewport: { width: 1000, height: 800 } });
            await shot.goto(`http://localhost:${port}/`);
            await shot.locator("summary").click();
            await shot.screenshot({ path: screenshot, fullPage: true });
            await shot.close();
        } finally {
            await sample.stop();
        }
    });
});
