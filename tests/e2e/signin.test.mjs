// First start, sign-in, session keeping and user creation, through the real
// server and the real interface.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import path from 'node:path';
import {
  ADMIN, COMPANY, apiCall, expectToast, openBrowser, readRecoveryCodeFile, recoveryCode, setupCompany, signIn,
  startServer, storedToken
} from './helpers.mjs';

async function fillAll(page, values) {
  for (const [id, v] of Object.entries(values)) await page.fill('#' + id, v);
}

test('setup wizard, sign-in, reload, sign-out and a dropped session', async (t) => {
  let server = await startServer();
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;

  await page.goto(server.url + '/');
  await page.waitForSelector('h2:text-is("Welcome to Quillmark")');

  // Step 1 needs the company name and address.
  await page.click('button:text-is("CONTINUE →")');
  await expectToast(page, 'Company name and address are required', 'error');
  await page.fill('#suName', COMPANY.name);
  await page.click('button:text-is("CONTINUE →")');
  await expectToast(page, 'Company name and address are required', 'error');
  await fillAll(page, { suName: COMPANY.name, suAddress: COMPANY.address, suPan: COMPANY.pan, suPhone: COMPANY.phone });
  // Enter in a field goes on, as the button does.
  await page.press('#suPan', 'Enter');
  await page.waitForSelector('h2:text-is("Create Super Admin")');

  // Step 2 checks, in the order the screen applies them.
  const cases = [
    [{ suAdmin: '', suUser: 'asha', suPass: 'Ledger2024', suPass2: 'Ledger2024' }, 'Enter administrator name and valid username'],
    [{ suAdmin: 'Asha', suUser: 'ash', suPass: 'Ledger2024', suPass2: 'Ledger2024' }, 'Enter administrator name and valid username'],
    [{ suAdmin: 'Asha', suUser: 'asha', suPass: 'Ledger2024', suPass2: 'Ledger2025' }, 'Passwords do not match'],
    [{ suAdmin: 'Asha', suUser: 'asha', suPass: 'ledger2024', suPass2: 'ledger2024' }, 'Use 8+ characters with uppercase, lowercase and number'],
    [{ suAdmin: 'Asha', suUser: 'asha', suPass: 'Ledger1', suPass2: 'Ledger1' }, 'Use 8+ characters with uppercase, lowercase and number']
  ];
  for (const [values, message] of cases) {
    await fillAll(page, values);
    await page.click('button:text-is("REVIEW SETUP →")');
    await expectToast(page, message, 'error');
    assert.equal(await page.isVisible('h2:text-is("Create Super Admin")'), true);
  }
  const admin = { suAdmin: ADMIN.fullName, suUser: ADMIN.username, suPass: ADMIN.password, suPass2: ADMIN.password };
  await fillAll(page, admin);
  await page.click('button:text-is("REVIEW SETUP →")');
  await page.waitForSelector('h2:text-is("Confirm Office Setup")');
  const summary = await page.$$eval('.summary dd', (dd) => dd.map((d) => d.textContent));
  assert.deepEqual(summary, [COMPANY.name, 'Not set', ADMIN.fullName, ADMIN.username]);
  assert.deepEqual(await page.$$eval('.step.on', (s) => s.length), 3);

  // Going back shows empty fields; nothing was sent yet.
  await page.click('button:text-is("← BACK")');
  assert.equal(await page.inputValue('#suAdmin'), '');
  assert.equal((await apiCall(server, '/api/bootstrap')).json.initialized, false);
  await fillAll(page, admin);
  await page.press('#suPass2', 'Enter');
  await page.waitForSelector('h2:text-is("Confirm Office Setup")');
  await page.evaluate(() => document.activeElement && document.activeElement.blur());
  await page.keyboard.press('Enter');
  await expectToast(page, 'Quillmark setup completed');
  await page.waitForSelector('h2:text-is("Welcome Back")');
  assert.equal((await apiCall(server, '/api/bootstrap')).json.initialized, true);
  assert.match(await page.textContent('.auth-foot'), /3\.3\.8/);

  // Sign-in failures leave the screen as it is.
  await page.click('#loginBtn');
  await expectToast(page, 'Enter username and password', 'error');
  await page.fill('#loginUser', ADMIN.username);
  await page.fill('#loginPass', 'Wrong2024x');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.getElementById('loginMsg').textContent !== '');
  assert.equal(await page.textContent('#loginMsg'), 'Invalid username or password');
  assert.equal(await page.inputValue('#loginUser'), ADMIN.username);
  assert.equal(await storedToken(page), null);

  // SHOW switches the password field to plain text and back.
  await page.click('button:text-is("SHOW")');
  assert.equal(await page.getAttribute('#loginPass', 'type'), 'text');
  await page.click('button:text-is("SHOW")');
  assert.equal(await page.getAttribute('#loginPass', 'type'), 'password');

  // Enter submits again on the next attempt.
  await page.fill('#loginPass', ADMIN.password);
  await page.keyboard.press('Enter');
  await page.waitForSelector('#sidebar');
  assert.equal(await page.textContent('.side-user-name'), ADMIN.fullName);
  assert.equal(await page.textContent('.side-user-role'), 'Super Admin');
  const token = await storedToken(page);
  assert.match(token, /^[A-Za-z0-9_-]{43}$/);

  // Reload keeps the session.
  await page.reload();
  await page.waitForSelector('#sidebar');
  assert.equal(await page.isVisible('#loginUser'), false);
  assert.equal(await storedToken(page), token);

  // Sign Out is local: the token is gone and the sign-in screen shows.
  await page.click('button:text-is("Sign Out")');
  await page.waitForSelector('h2:text-is("Welcome Back")');
  assert.equal(await storedToken(page), null);
  await page.reload();
  await page.waitForSelector('h2:text-is("Welcome Back")');

  // A restarted server knows no sessions: the next call's 401 drops the token.
  await signIn(page, ADMIN.username, ADMIN.password);
  const port = server.port;
  await server.stop();
  server = await startServer({ dataDir: server.dataDir, port });
  await page.evaluate(() => refreshData());
  await page.waitForSelector('h2:text-is("Welcome Back")');
  assert.equal(await storedToken(page), null);
  assert.equal(await page.evaluate(() => state.token), '');
  assert.deepEqual(b.errors, []);
});

test('a stored token that no longer works is dropped at start', async (t) => {
  const server = await startServer();
  await setupCompany(server);
  const b = await openBrowser({ initScript: () => sessionStorage.setItem('qmk_token', 'stale-token-from-an-earlier-run') });
  t.after(async () => { await b.close(); await server.stop(); });
  await b.page.goto(server.url + '/');
  await b.page.waitForSelector('h2:text-is("Welcome Back")');
  assert.equal(await b.page.evaluate(() => state.token), '');
});

test('create-user screen verifies the company and creates an Admin', async (t) => {
  const server = await startServer();
  await setupCompany(server);
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  await page.goto(server.url + '/');
  await page.click('button:text-is("＋ CREATE NEW USER")');
  await page.waitForSelector('h2:text-is("Create New User")');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'cuCompany');
  // The screen names the file that holds the one-time code.
  await page.waitForSelector('#cuCodeNote code');
  const codeFile = await page.textContent('#cuCodeNote code');
  assert.equal(codeFile, 'quillmark_recovery_code.txt');
  assert.match(await page.textContent('#cuCodeNote'), /in the Quillmark data folder/);
  assert.match(await page.textContent('#cuCodeNote'), /The code works once, within 15 minutes\./);
  const code = readRecoveryCodeFile(server, codeFile);

  const good = { cuCompany: COMPANY.name, cuVerify: 'aaacs 1234-k', cuCode: code, cuName: 'Ravi Kulkarni', cuUser: 'ravi', cuPass: 'Office2024', cuPass2: 'Office2024' };
  const cases = [
    [{ ...good, cuPass2: 'Office2025' }, 'Passwords do not match'],
    [{ ...good, cuVerify: '' }, 'Fill all required details'],
    [{ ...good, cuCode: '' }, 'Fill all required details'],
    [{ ...good, cuUser: 'rav' }, 'Fill all required details'],
    [{ ...good, cuPass: 'office2024', cuPass2: 'office2024' }, 'Use 8+ characters with uppercase, lowercase and number'],
    [{ ...good, cuCode: 'AAAAA-BBBBB' }, 'The recovery code is wrong. Type the code from the file.'],
    [{ ...good, cuVerify: 'ZZZZZ9999Z' }, 'Company verification failed. Enter the saved company name and any one saved PAN, GSTIN, phone, company code or email.']
  ];
  for (const [values, message] of cases) {
    await fillAll(page, values);
    await page.click('button:text-is("CREATE USER")');
    await expectToast(page, message, 'error');
    assert.equal(await page.textContent('#cuResult'), '');
  }
  await fillAll(page, good);
  await page.click('button:text-is("CREATE USER")');
  await expectToast(page, 'New user created');
  const notice = await page.textContent('#cuResult');
  assert.match(notice, /User created successfully\./);
  assert.match(notice, /ravi/);
  assert.match(notice, /Admin/);
  assert.match(notice, /Select Back to Login and sign in with the new password\./);

  await page.click('button:text-is("← BACK TO LOGIN")');
  await signIn(page, 'ravi', 'Office2024');
  assert.equal(await page.textContent('.side-user-role'), 'Admin');
});

test('record data in the frame is shown as text', async (t) => {
  const server = await startServer();
  await setupCompany(server);
  const hostile = '<img src=x onerror="window.__xss=1">Ravi & "Co"';
  const r = await apiCall(server, '/api/recovery/create-user', {
    method: 'POST',
    body: { companyName: COMPANY.name, verification: COMPANY.gstin, recoveryCode: await recoveryCode(server), fullName: hostile, username: 'ravi', password: 'Office2024' }
  });
  assert.equal(r.status, 200);
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  await b.page.goto(server.url + '/');
  await signIn(b.page, 'ravi', 'Office2024');
  assert.equal(await b.page.textContent('.side-user-name'), hostile);
  assert.equal(await b.page.evaluate(() => document.querySelectorAll('#sidebar img[src=x]').length), 0);
  assert.equal(await b.page.evaluate(() => window.__xss), undefined);
});
