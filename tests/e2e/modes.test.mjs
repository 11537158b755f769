// Start-up modes: the start line, the test-mode session and the Super Admin
// reset screen.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ADMIN, PATIENCE, apiCall, expectToast, openBrowser, readRecoveryCodeFile, setupCompany, signIn, startServer, storedToken, tempDir
} from './helpers.mjs';

async function stderrMatching(server, pattern) {
  const deadline = Date.now() + PATIENCE;
  while (!pattern.test(server.stderr()) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 100));
  return server.stderr();
}

test('every start says where it runs, and says so when no browser opened', async (t) => {
  // With the window kept closed, and with no browser on the search path.
  const cases = [
    { opts: {}, noBrowser: false },
    { opts: { openWindow: true, env: { PATH: tempDir('qmk-no-browser-') } }, noBrowser: true }
  ];
  for (const { opts, noBrowser } of cases) {
    const server = await startServer(opts);
    t.after(() => server.stop());
    const running = new RegExp(`^\\S+ \\S+ Quillmark is running at http://127\\.0\\.0\\.1:${server.port}$`, 'm');
    const noWindow = /No browser could be opened \(.+\); open http:\/\/127\.0\.0\.1:\d+ in a browser yourself\./;
    const err = await stderrMatching(server, noBrowser ? noWindow : running);
    assert.match(err, running);
    if (noBrowser) assert.match(err, new RegExp(`open http://127\\.0\\.0\\.1:${server.port} in a browser`));
    else assert.doesNotMatch(err, /No browser/);
  }
});

test('test mode signs in without the sign-in screen and keeps the token', async (t) => {
  const server = await startServer({ testMode: true });
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;

  // Before setup there is no user to hand a session to: the wizard shows.
  await page.goto(server.url + '/');
  await page.waitForSelector('h2:text-is("Welcome to Quillmark")');

  await setupCompany(server);
  await page.reload();
  await page.waitForSelector('#sidebar');
  assert.equal(await page.isVisible('#loginUser'), false);
  assert.equal(await page.textContent('.side-user-name'), ADMIN.fullName);
  const token = await storedToken(page);
  assert.match(token, /^[A-Za-z0-9_-]{43}$/);
  assert.equal((await apiCall(server, '/api/state', { token })).status, 200);
});

test('reset mode shows the reset screen even with a valid token', async (t) => {
  let server = await startServer();
  await setupCompany(server);
  const { dataDir, port } = server;
  await server.stop();
  server = await startServer({ dataDir, port, args: ['--reset-admin'] });
  // A session that works in this run, stored before the page loads.
  const fresh = await apiCall(server, '/api/login', { method: 'POST', body: { username: ADMIN.username, password: ADMIN.password } });
  assert.equal(fresh.status, 200);
  const b = await openBrowser({ initScript: `sessionStorage.setItem('qmk_token', ${JSON.stringify(fresh.json.token)})` });
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;

  await page.goto(server.url + '/');
  await page.waitForSelector('h2:text-is("Reset Super Admin Password")');
  assert.equal(await page.isVisible('#sidebar'), false);

  // The reset asks for the one-time code the screen had written.
  await page.waitForSelector('#cuCodeNote code');
  const code = readRecoveryCodeFile(server, await page.textContent('#cuCodeNote code'));
  const cases = [
    ['asha', 'Fresh2025x', 'Fresh2025y', code, 'Passwords do not match'],
    ['asha', 'Fresh2025x', 'Fresh2025x', 'AAAAA-BBBBB', 'The recovery code is wrong. Type the code from the file.'],
    ['nobody', 'Fresh2025x', 'Fresh2025x', code, 'Super Admin username not found'],
    ['asha', 'fresh2025x', 'fresh2025x', code, 'Password must contain uppercase, lowercase and number']
  ];
  for (const [user, p1, p2, typed, message] of cases) {
    await page.fill('#rsUser', user);
    await page.fill('#rsCode', typed);
    await page.fill('#rsPass', p1);
    await page.fill('#rsPass2', p2);
    await page.click('button:text-is("RESET PASSWORD")');
    await expectToast(page, message, 'error');
  }
  await page.fill('#rsUser', 'ASHA');
  await page.fill('#rsCode', code);
  await page.fill('#rsPass', 'Fresh2025x');
  await page.fill('#rsPass2', 'Fresh2025x');
  await page.click('button:text-is("RESET PASSWORD")');
  await expectToast(page, 'Super Admin password reset');
  assert.equal(await page.textContent('#rsResult'), 'Password reset completed. Sign in with the new password.');

  // One reset ends reset mode: the same run goes on as after a normal
  // start, and no other reset is taken, with or without a code.
  await page.waitForSelector('h2:text-is("Welcome Back")');
  const again = await apiCall(server, '/api/reset-admin', {
    method: 'POST', body: { username: 'asha', password: 'Other2025x', recoveryCode: code }
  });
  assert.equal(again.status, 404);
  assert.equal((await apiCall(server, '/api/bootstrap')).json.resetMode, false);
  await page.evaluate(() => sessionStorage.clear());
  await page.fill('#loginUser', ADMIN.username);
  await page.fill('#loginPass', ADMIN.password);
  await page.click('#loginBtn');
  await page.waitForFunction(() => document.getElementById('loginMsg').textContent !== '');
  await signIn(page, ADMIN.username, 'Fresh2025x');
});

test('a failing start shows the "Unable to start" panel', async (t) => {
  const server = await startServer();
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  await page.route('**/api/bootstrap', (route) => route.fulfill({
    status: 500, contentType: 'application/json', body: '{"error":"database file is damaged: <unexpected end>"}'
  }));
  await page.goto(server.url + '/');
  await page.waitForSelector('h2:text-is("Unable to start")');
  assert.equal(await page.textContent('.fail-badge'), '!');
  assert.equal(await page.textContent('.fail-panel p'), 'database file is damaged: <unexpected end>');
});
