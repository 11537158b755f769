// Users & Roles, Backup & Restore and About.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  ADMIN, ROLE_PASSWORD, apiCall, clearToast, expectToast, openBrowser, seededServer, signIn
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
  await b.page.goto(server.url + '/');
  await signIn(b.page, username, password);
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

test('users as Super Admin: add, edit with a blank password, an unlisted role kept, delete asks first', async (t) => {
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
  await page.click('[data-act="saveUser"]');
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
  page.on('request', (r) => { if (r.method() === 'DELETE') deletes.push(r.url()); });
  let question = '';
  page.once('dialog', (d) => { question = d.message(); d.dismiss(); });
  await page.click('tr:has-text("Ledger Clerk") [data-act="deleteUser"]');
  assert.equal(question, 'Delete this record permanently?');
  assert.deepEqual(deletes, []);
  assert.equal((await usersRows(page)).length, 5);
  assert.deepEqual(b.errors, []);
});

// The backup, restore and data-folder routes answered by the test: [path, body text].
async function fakeBackupRoutes(page, answers) {
  const asked = [];
  await page.route(/\/api\/(backup|restore|data-folder)$/, async (route) => {
    const path = new URL(route.request().url()).pathname;
    asked.push([path, route.request().postDataBuffer()?.toString('latin1') || '']);
    const [status, body] = answers[path] || [200, { ok: true }];
    await route.fulfill({ status, contentType: 'application/json', body: JSON.stringify(body) });
  });
  return asked;
}

test('backup page: backup opens the data folder, restore asks and sends the file', async (t) => {
  const server = await seededServer();
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  const answers = { '/api/backup': [200, { ok: true, filename: 'quillmark_backup_20260415_100000.zip' }] };
  const asked = await fakeBackupRoutes(page, answers);
  await page.goto(server.url + '/');
  await signIn(page, ADMIN.username, ADMIN.password);
  await page.click('#sideNav [data-go="backup"]');
  assert.equal(await page.textContent('#dataDirPath'), server.dataDir);
  assert.match(await page.textContent('.product-card'), /Version 3\.\d+\.\d+ • Sharma Traders Pvt Ltd/);

  await page.click('text=Create Backup Now');
  await expectToast(page, 'Backup created: quillmark_backup_20260415_100000.zip');
  await page.waitForTimeout(900);
  assert.deepEqual(asked.map((a) => a[0]), ['/api/backup', '/api/data-folder']);
  // The folder opened quietly: the backup's toast is still the one shown.
  assert.equal(await page.textContent('#toast'), 'Backup created: quillmark_backup_20260415_100000.zip');

  // Restore: no file, then a cancelled confirmation, send nothing.
  asked.length = 0;
  await page.click('text=Restore Selected Backup');
  await expectToast(page, 'Select a backup ZIP file', 'error');
  await page.setInputFiles('#restoreFile', { name: 'office.zip', mimeType: 'application/zip', buffer: Buffer.from('PK\u0003\u0004 backup bytes') });
  let question = '';
  page.once('dialog', (d) => { question = d.message(); d.dismiss(); });
  await page.click('text=Restore Selected Backup');
  assert.equal(question, 'Restore backup and replace current data?');
  assert.deepEqual(asked, []);
  page.once('dialog', (d) => d.accept());
  await page.click('text=Restore Selected Backup');
  await expectToast(page, 'Backup restored successfully');
  assert.equal(asked.length, 1);
  assert.equal(asked[0][0], '/api/restore');
  assert.match(asked[0][1], /name="file"; filename="office\.zip"[\s\S]*PK\u0003\u0004 backup bytes/);

  // Failures show the server's message.
  answers['/api/restore'] = [403, { error: 'Only Super Admin can restore backups' }];
  answers['/api/data-folder'] = [500, { error: 'No file manager found' }];
  // The redrawn page holds no chosen file any more.
  await page.setInputFiles('#restoreFile', { name: 'office.zip', mimeType: 'application/zip', buffer: Buffer.from('PK') });
  page.once('dialog', (d) => d.accept());
  await page.click('text=Restore Selected Backup');
  await expectToast(page, 'Only Super Admin can restore backups', 'error');
  await page.click('text=Open Data Folder');
  await expectToast(page, 'No file manager found', 'error');
  assert.deepEqual(b.errors, []);
});

test('about page', async (t) => {
  const server = await seededServer();
  const b = await openBrowser();
  t.after(async () => { await b.close(); await server.stop(); });
  const { page } = b;
  await page.goto(server.url + '/');
  await signIn(page, ADMIN.username, ADMIN.password);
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
