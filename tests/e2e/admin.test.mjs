// Users & Roles, Backup & Restore and About.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  ADMIN, ROLE_PASSWORD, apiCall, clearToast, expectToast, openBrowser, seededServer, enterSignedIn
} from './helpers.mjs';

const USERS = [
  { username: 'deputy', fullName: 'Deputy Admin', role: 'Admin' },
  { username: 'ledger', fullName: 'Ledger Clerk', role: 'Accounts' },
  // A role text stored outside the list, as an older install may hold it.
  { username: 'oldhand', fullName: 'Old Hand', role: 'admin' }
];

async function usersRows(page) {
  return page.$$eval('#content tbody tr', (rows) => rows.map((r) => {
    const cells = [...r.querySelectorAll('td')];
    return [cells[0].textContent, cells[1].textContent, cells[2].textContent, cells[3].textContent,
      [...cells[5].querySelectorAll('button')].map((b) => b.textContent).join(',')];
  }));
}

async function signedIn(server, username, password) {
  const b = await openBrowser();
  await enterSignedIn(b.page, server, username, password);
  await b.page.click('#sideNav [data-go="users"]');
  return b;
}

async function login(server, username, password) {
  return (await apiCall(server, '/api/login', { method: 'POST', body: { username, password } })).status;
}

test('users as Admin: no Add, no Delete on the own row, the server refuses the save', async (t) => {
  const server = await seededServer({ users: USERS });
  const b = await signedIn(server, 'deputy', ROLE_PASSWORD);
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  assert.equal(await page.textContent('#content h2'), 'Users & Roles');
  assert.equal(await page.locator('[data-act="addUser"]').count(), 0);
  assert.deepEqual(await usersRows(page), [
    ['Asha Menon', 'asha', 'Super Admin', 'Active', 'Edit,Delete'],
    ['Deputy Admin', 'deputy', 'Admin', 'Active', 'Edit'],
    ['Ledger Clerk', 'ledger', 'Accounts', 'Active', 'Edit,Delete'],
    ['Old Hand', 'oldhand', 'admin', 'Active', 'Edit,Delete']
  ]);
  assert.equal(await page.textContent('.table-foot'), 'Showing 4 record(s)');
  await page.click('tr:has-text("Ledger Clerk") [data-act="editUser"]');
  await page.fill('#uFullName', 'Ledger Clerk Two');
  await page.click('[data-act="saveUser"]');
  await expectToast(page, 'Only Super Admin can manage users', 'error');
  assert.equal(await page.locator('.modal-layer').count(), 1);
  assert.deepEqual(b.errors, []);
});

test('users as Super Admin: add, edit with a blank password, an unlisted role kept, delete', async (t) => {
  const server = await seededServer({ users: USERS });
  const b = await signedIn(server, ADMIN.username, ADMIN.password);
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  assert.equal((await usersRows(page))[0][4], 'Edit');

  // A new user: Admin and Active by default; the server's password rule applies.
  await page.click('[data-act="addUser"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Add User');
  assert.equal(await page.textContent('label[for="uPassword"]'), 'Password');
  assert.deepEqual([await page.inputValue('#uRole'), await page.inputValue('#uStatus')], ['Admin', 'Active']);
  assert.deepEqual(await page.$$eval('#uRole option', (o) => o.map((x) => x.value)),
    ['Super Admin', 'Admin', 'Accounts', 'HR', 'Store / Dispatch', 'Management']);
  await page.fill('#uFullName', 'Dispatch Desk');
  await page.fill('#uUsername', 'Dispatch1');
  await page.selectOption('#uRole', 'Store / Dispatch');
  await page.fill('#uPassword', 'short');
  await page.click('[data-act="saveUser"]');
  await expectToast(page, 'Password must be at least 8 characters', 'error');
  await page.fill('#uPassword', 'Dispatch2026');
  // Enter in a field saves, as the button does.
  await page.press('#uPassword', 'Enter');
  await expectToast(page, 'Record saved successfully');
  assert.deepEqual((await usersRows(page))[4], ['Dispatch Desk', 'dispatch1', 'Store / Dispatch', 'Active', 'Edit,Delete']);

  // Editing: the password field is a password field and empty; blank keeps the password.
  await page.click('tr:has-text("Dispatch Desk") [data-act="editUser"]');
  assert.equal(await page.textContent('.modal-head h3'), 'Edit User');
  assert.equal(await page.textContent('label[for="uPassword"]'), 'New Password (leave blank to keep current)');
  assert.deepEqual([await page.getAttribute('#uPassword', 'type'), await page.inputValue('#uPassword')], ['password', '']);
  await page.selectOption('#uStatus', 'Inactive');
  await clearToast(page);
  await page.click('[data-act="saveUser"]');
  await expectToast(page, 'Record saved successfully');
  assert.deepEqual((await usersRows(page))[4].slice(0, 4), ['Dispatch Desk', 'dispatch1', 'Store / Dispatch', 'Inactive']);

  // A name edit of a user whose role is not in the list leaves the role as stored.
  await page.click('tr:has-text("Old Hand") [data-act="editUser"]');
  assert.equal(await page.inputValue('#uRole'), 'admin');
  await page.fill('#uFullName', 'Old Hand Senior');
  await clearToast(page);
  await page.click('[data-act="saveUser"]');
  await expectToast(page, 'Record saved successfully');
  const token = await page.evaluate(() => state.token);
  const st = await apiCall(server, '/api/state', { token });
  assert.deepEqual(st.json.users.filter((u) => u.username === 'oldhand').map((u) => [u.fullName, u.role]), [['Old Hand Senior', 'admin']]);
  assert.equal(await login(server, 'oldhand', ROLE_PASSWORD), 200);

  // Delete asks first; cancelling sends nothing.
  const deletes = [];
  page.on('request', (r) => { if (r.method() === 'DELETE') deletes.push(new URL(r.url()).pathname); });
  let question = '';
  page.once('dialog', (d) => { question = d.message(); d.dismiss(); });
  await page.click('tr:has-text("Ledger Clerk") [data-act="deleteUser"]');
  assert.equal(question, 'Delete this record permanently?');
  assert.deepEqual(deletes, []);
  assert.equal((await usersRows(page)).length, 5);
  page.once('dialog', (d) => d.accept());
  await page.click('tr:has-text("Ledger Clerk") [data-act="deleteUser"]');
  await expectToast(page, 'Record deleted');
  assert.equal(deletes.length, 1);
  assert.match(deletes[0], /^\/api\/delete\/users\/\d+$/);
  assert.deepEqual((await usersRows(page)).map((r) => r[1]), ['asha', 'deputy', 'oldhand', 'dispatch1']);
  assert.deepEqual(b.errors, []);
});

test('backup page: a backup, then a restore from it through the page', async (t) => {
  const server = await seededServer();
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  const posts = [];
  page.on('request', (r) => { if (r.method() === 'POST') posts.push(new URL(r.url()).pathname); });
  await enterSignedIn(page, server, ADMIN.username, ADMIN.password);
  await page.click('#sideNav [data-go="backup"]');
  assert.equal(await page.textContent('#dataDirPath'), server.dataDir);
  assert.match(await page.textContent('.product-card'), /Version 3\.\d+\.\d+ • Sharma Traders Pvt Ltd/);

  posts.length = 0;
  const folderOpened = page.waitForResponse((r) => new URL(r.url()).pathname === '/api/data-folder');
  // Held at the door: while it runs, the page says so under the button.
  let letBackupGo;
  const backupHeld = new Promise((r) => { letBackupGo = r; });
  await page.route('**/api/backup', async (route) => { await backupHeld; await route.continue(); }, { times: 1 });
  await page.click('text=Create Backup Now');
  await page.waitForSelector('#backupProgress:not([hidden])');
  assert.match(await page.textContent('#backupProgress'), /^Creating backup\.\.\.( \d+%)?$/);
  letBackupGo();
  await page.waitForFunction(() => /^Backup created: /.test(document.getElementById('toast').textContent));
  const shown = await page.textContent('#toast');
  const name = shown.slice('Backup created: '.length);
  const archive = path.join(server.dataDir, 'backups', name);
  assert.ok(fs.existsSync(archive), archive);
  // Half a second later the data folder is opened, and that success says nothing.
  await (await folderOpened).finished();
  await page.evaluate(() => new Promise((r) => setTimeout(r, 0)));
  assert.deepEqual(posts, ['/api/backup', '/api/data-folder']);
  assert.equal(await page.textContent('#toast'), shown);

  // A change made after the backup, which the restore takes back.
  const token = await page.evaluate(() => state.token);
  const changed = await apiCall(server, '/api/save/company', {
    method: 'POST', token, body: { name: 'Changed After Backup', address: 'Elsewhere', language: 'English' }
  });
  assert.equal(changed.status, 200);

  // No file, then a cancelled confirmation: nothing is sent.
  posts.length = 0;
  await page.click('text=Restore Selected Backup');
  await expectToast(page, 'Select a backup ZIP file', 'error');
  await page.setInputFiles('#restoreFile', archive);
  let question = '';
  page.once('dialog', (d) => { question = d.message(); d.dismiss(); });
  await page.click('text=Restore Selected Backup');
  assert.equal(question, 'Restore backup and replace current data?');
  assert.deepEqual(posts, []);
  let letRestoreGo;
  const restoreHeld = new Promise((r) => { letRestoreGo = r; });
  await page.route('**/api/restore', async (route) => { await restoreHeld; await route.continue(); }, { times: 1 });
  page.once('dialog', (d) => d.accept());
  await page.click('text=Restore Selected Backup');
  await page.waitForSelector('#restoreProgress:not([hidden])');
  assert.match(await page.textContent('#restoreProgress'), /^(Sending backup|Restoring)\.\.\.( \d+%)?$/);
  letRestoreGo();
  // The reply's counts: every stored file came back, and the change made
  // no file the backup lacks.
  await page.waitForFunction(() => /^Backup restored successfully: \d+ files restored$/.test(document.getElementById('toast').textContent));
  assert.equal(await page.isHidden('#restoreProgress'), true);
  assert.deepEqual(posts, ['/api/restore']);
  assert.equal((await apiCall(server, '/api/state', { token })).json.company.name, 'Sharma Traders Pvt Ltd');
  assert.match(await page.textContent('.product-card'), /Sharma Traders Pvt Ltd/);

  // The server's refusal shows as it is; the redrawn page holds no chosen file.
  await page.setInputFiles('#restoreFile', { name: 'notes.zip', mimeType: 'application/zip', buffer: Buffer.from('not a zip') });
  page.once('dialog', (d) => d.accept());
  await page.click('text=Restore Selected Backup');
  await expectToast(page, 'Backup ZIP is invalid', 'error');

  // Opening the folder reports only a failure.
  await page.route('**/api/data-folder', (route) => route.fulfill({ status: 500, contentType: 'application/json', body: '{"error":"No file manager found"}' }));
  await page.click('text=Open Data Folder');
  await expectToast(page, 'No file manager found', 'error');
  assert.deepEqual(b.errors, []);
});

test('about page', async (t) => {
  const server = await seededServer();
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  await enterSignedIn(page, server, ADMIN.username, ADMIN.password);
  await page.click('#sideNav [data-go="about"]');
  assert.equal(await page.textContent('#pageTitle'), 'About Quillmark');
  assert.equal(await page.textContent('#content h2'), 'About Quillmark');
  assert.match(await page.textContent('.product-card'), /Quillmark\s*Version 3\.\d+\.\d+\s*Document, Compliance, Attendance, Payroll & Dispatch Management System/);
  assert.deepEqual(await page.$$eval('.tick-list li', (l) => l.map((x) => x.textContent)), [
    '✓ Secure first-time setup and role login', '✓ Central office dashboard and alerts',
    '✓ Document & letter register with attachments', '✓ Certificate expiry and renewal history',
    '✓ Employee and attendance management', '✓ Professional salary slip print/PDF',
    '✓ Dispatch and transport tracking', '✓ CSV reports, backup and restore'
  ]);
  assert.equal(await page.textContent('.panel:has-text("Company Data") .path-box'), server.dataDir);
  assert.deepEqual(b.errors, []);
});
