// The printed pages as a person sees them: records saved through the API,
// each page opened in chromium with the sign-in token, printed to PDF and
// photographed (tests/e2e/out/print-*.png, print-*.pdf).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import {
  ADMIN, COMPANY, apiSave as save, apiState as state, loginToken as signInAPI, openBrowser, outDir, setupCompany, startServer
} from './helpers.mjs';

// The records an office would print: two units, three staff, a month of
// payroll, an exit case and an outgoing letter.
async function seedOffice(server, token) {
  await save(server, token, 'work-locations', { code: 'PUN01', name: 'Pune Plant', type: 'Factory', active: true });
  await save(server, token, 'work-locations', { code: 'NSK02', name: 'Nashik Depot', type: 'Warehouse', active: true });
  let st = await state(server, token);
  const unit = (code) => st.workLocations.find((w) => w.code === code).id;
  await save(server, token, 'employees', {
    name: 'Ravi Kulkarni', designation: 'Senior Accountant', department: 'Accounts', workLocationId: unit('PUN01'),
    joiningDate: '2019-04-01', bankAccount: '50100012345678', ifsc: 'HDFC0000123', pan: 'ABCPK1234L', uan: '100200300400',
    monthlySalary: 42000
  });
  await save(server, token, 'employees', {
    name: 'Meera Joshi', designation: 'Store Keeper', department: 'Stores', workLocationId: unit('NSK02'), monthlySalary: 28000
  });
  await save(server, token, 'employees', {
    name: 'Anil Rao', designation: 'Machine Operator', department: 'Production', workLocationId: unit('PUN01'), monthlySalary: 24500
  });
  st = await state(server, token);
  const emp = (name) => st.employees.find((e) => e.name === name).id;
  await save(server, token, 'payroll', {
    employeeId: emp('Ravi Kulkarni'), monthYear: '2025-05', totalDays: 31, payableDays: 29.5,
    basic: 30000, hra: 8000, allowance: 3000, bonus: 1000, overtime: 750.5, incentive: 500, arrears: 250,
    pf: 1800, esi: 300, tds: 1200, advance: 1000, loan: 500, professionalTax: 200, otherDeduction: 100, sentStatus: 'Sent'
  });
  await save(server, token, 'payroll', {
    employeeId: emp('Meera Joshi'), monthYear: '2025-05', totalDays: 31, payableDays: 31,
    basic: 26000, hra: 2000, pf: 1500, esi: 200, professionalTax: 200
  });
  await save(server, token, 'employee-exits', {
    employeeId: emp('Ravi Kulkarni'), exitType: 'Resignation', resignationDate: '2025-04-30', noticePeriodDays: 30,
    lastWorkingDate: '2025-05-31', clearanceStatus: 'Cleared', fullFinalStatus: 'Settled', conduct: 'Excellent'
  });
  await save(server, token, 'documents', {
    category: 'Outward', subject: 'Renewal of trade licence for the Pune Plant', fromTo: 'The Commissioner\nPune Municipal Corporation\nShivajinagar, Pune 411005',
    date: '2025-06-10', priority: 'Normal', status: 'Sent',
    notes: 'Dear Sir,\n\nWe request the renewal of our trade licence No. PMC/TL/2019/4471 for the Pune Plant, which falls due on 30 June 2025.\n\nThe renewal fee and the required documents are enclosed with this letter.\n\nThank you for your kind attention.'
  });
  st = await state(server, token);
  return {
    exitId: st.employeeExits[0].id,
    payrollId: st.payroll.find((p) => p.employeeId === emp('Ravi Kulkarni')).id,
    documentId: st.documents[0].id,
    pune: unit('PUN01'),
    settings: st.settings
  };
}

// Pages of a PDF and the size of the first (points).
function pdfPages(file) {
  const text = fs.readFileSync(file).toString('latin1');
  const pages = (text.match(/\/Type\s*\/Page[^s]/g) || []).length;
  const box = text.match(/\/MediaBox\s*\[\s*0\s+0\s+([\d.]+)\s+([\d.]+)\s*\]/);
  return { pages, width: box ? Math.round(+box[1]) : 0, height: box ? Math.round(+box[2]) : 0 };
}

async function open(b, server, token, route) {
  await b.context.setExtraHTTPHeaders({ Authorization: 'Bearer ' + token });
  const res = await b.page.goto(server.url + route);
  await b.page.evaluate(() => document.fonts.ready);
  await b.page.waitForFunction(() => [...document.images].every((i) => i.complete));
  return res;
}

// Screenshot and PDF of the open page; the PDF's page count and size.
async function capture(page, name) {
  fs.mkdirSync(outDir, { recursive: true });
  await page.emulateMedia({ media: 'screen' });
  await page.screenshot({ path: path.join(outDir, `print-${name}.png`), fullPage: true });
  const pdf = path.join(outDir, `print-${name}.pdf`);
  await page.emulateMedia({ media: 'print' });
  await page.pdf({ path: pdf, preferCSSPageSize: true, printBackground: true });
  const barShown = await page.$eval('.qm-bar', (e) => getComputedStyle(e).display !== 'none');
  const sheetBorder = await page.$eval('.qm-sheet', (e) => getComputedStyle(e).borderTopWidth);
  await page.emulateMedia({ media: 'screen' });
  return { ...pdfPages(pdf), barShown, sheetBorder };
}

// The visible text, in the letter case it was written (captions are shown in capitals by style).
const text = (page, sel) => page.$eval(sel, (e) => {
  const c = e.cloneNode(true);
  for (const n of c.querySelectorAll('*')) n.style.textTransform = 'none';
  document.body.appendChild(c);
  const t = c.innerText.replace(/\s+/g, ' ').trim();
  c.remove();
  return t;
});

test('printed pages read as office documents, follow the settings and escape what users typed', async (t) => {
  const server = await startServer();
  t.after(async () => { await server.stop(); });
  await setupCompany(server);
  const token = await signInAPI(server);
  const ids = await seedOffice(server, token);
  const b = await openBrowser({ width: 1280, height: 900 });
  t.after(async () => { await b.close(); });
  const { page } = b;

  await t.test('experience certificate', async () => {
    const res = await open(b, server, token, `/api/print/experience/${ids.exitId}`);
    assert.equal(res.status(), 200);
    const body = await text(page, '.qm-sheet');
    for (const s of [COMPANY.name, COMPANY.address, 'Ref: EXP/2025/00001', 'EXPERIENCE CERTIFICATE', 'TO WHOMSOEVER IT MAY CONCERN',
      'This is to certify that Ravi Kulkarni (Employee Code: EMP0001) was employed with Sharma Traders Pvt Ltd as Senior Accountant in the Accounts department from 2019-04-01 to 2025-05-31.',
      "conduct and performance were found to be Excellent", 'following Resignation', 'For Sharma Traders Pvt Ltd',
      'Authorised Signatory Management', 'Computer-generated experience certificate • Quillmark • Tarnwell']) {
      assert.ok(body.includes(s), `missing "${s}" in: ${body}`);
    }
    assert.match(body, /Date: \d{4}-\d{2}-\d{2}/);
    assert.equal(await page.$eval('.qm-logo', (i) => i.naturalWidth > 0), true, 'logo loads');
    const shot = await capture(page, 'experience');
    assert.deepEqual([shot.pages, shot.width, shot.height], [1, 595, 842]);
    assert.equal(shot.barShown, false);
    assert.equal(shot.sheetBorder, '0px');
    // The button opens the print dialog.
    await page.evaluate(() => { window.__printed = 0; window.print = () => { window.__printed++; }; });
    await page.click('text=Print / Save PDF');
    assert.equal(await page.evaluate(() => window.__printed), 1);
  });

  await t.test('relieving letter', async () => {
    await open(b, server, token, `/api/print/relieving/${ids.exitId}`);
    const body = await text(page, '.qm-sheet');
    for (const s of ['Ref: REL/2025/00001', 'RELIEVING LETTER', 'Dear Ravi Kulkarni,', 'your Resignation dated 2025-04-30',
      'relieved from your duties as Senior Accountant, Accounts, with effect from the close of business on 2025-05-31',
      'recorded as Cleared', 'settlement status as Settled', 'Computer-generated relieving letter • Quillmark • Tarnwell']) {
      assert.ok(body.includes(s), `missing "${s}" in: ${body}`);
    }
    const shot = await capture(page, 'relieving');
    assert.equal(shot.pages, 1);
  });

  await t.test('salary slip', async () => {
    await open(b, server, token, `/api/print/salary/${ids.payrollId}`);
    const body = await text(page, '.qm-sheet');
    for (const s of ['SALARY SLIP', '2025-05', 'PAN: AAACS1234K', 'Employee Name Ravi Kulkarni', 'Work Location / Unit PUN01 — Pune Plant',
      'Bank Account 50100012345678', 'UAN 100200300400', 'Payable Days 29.5 / 31',
      'Basic Salary 30000.00 PF 1800.00', 'Bonus / Incentive 1000.00 / 500.00 Advance 1000.00',
      'Overtime / Arrears 750.50 / 250.00 Loan / PT / Other 500.00 / 200.00 / 100.00',
      'Gross Earnings 43500.50 Total Deductions 5100.00',
      'NET PAYABLE Rupees Thirty Eight Thousand Four Hundred One Only ₹38400.50',
      'Employee Acknowledgement', 'This is a computer-generated salary slip.']) {
      assert.ok(body.includes(s), `missing "${s}" in: ${body}`);
    }
    const shot = await capture(page, 'salary-slip');
    assert.deepEqual([shot.pages, shot.width, shot.height], [1, 595, 842]);
  });

  await t.test('official letter', async () => {
    await open(b, server, token, `/api/print/letter/${ids.documentId}`);
    const body = await text(page, '.qm-sheet');
    assert.match(body, /Ref: LTR\/\d{4}\/00001/);
    for (const s of ['Date: 2025-06-10', 'To/From:', 'Subject: Renewal of trade licence for the Pune Plant',
      'Authorised Signatory', 'Generated by Quillmark • Tarnwell']) {
      assert.ok(body.includes(s), `missing "${s}" in: ${body}`);
    }
    // Line breaks of the body are kept.
    const lines = await page.$eval('.letter-body', (e) => e.innerText.split('\n').length);
    assert.ok(lines >= 7, `body lines: ${lines}`);
    assert.ok(await page.$eval('.letter-body', (e) => e.getBoundingClientRect().height >= 340));
    const shot = await capture(page, 'letter');
    assert.equal(shot.pages, 1);
  });

  await t.test('salary master', async () => {
    await open(b, server, token, '/api/print/salary-master?month=2025-05');
    const body = await text(page, '.qm-sheet');
    for (const s of ['SALARY MASTER', 'Month: 2025-05', 'Unit / Project: All Work Locations', 'Total Staff 3',
      'Gross Salary ₹96000.50', 'Total Deductions ₹7000.00', 'Net Salary ₹89000.50', 'Not Generated',
      'TOTAL ₹96000.50 ₹3300.00 ₹500.00 ₹1200.00 ₹7000.00 ₹89000.50', 'Generated by Quillmark • Tarnwell',
      `Printed by ${ADMIN.fullName} on`]) {
      assert.ok(body.includes(s), `missing "${s}" in: ${body}`);
    }
    const names = await page.$$eval('tbody tr:not(.total) td:nth-child(3) b', (els) => els.map((e) => e.textContent));
    assert.deepEqual(names, ['Meera Joshi', 'Anil Rao', 'Ravi Kulkarni']);
    const shot = await capture(page, 'salary-master');
    assert.deepEqual([shot.pages, shot.width, shot.height], [1, 842, 595]);

    await open(b, server, token, `/api/print/salary-master?month=2025-05&locationId=${ids.pune}`);
    assert.equal(await text(page, '.mhead .right'), 'SALARY MASTER Month: 2025-05 Unit / Project: PUN01 — Pune Plant');
    assert.equal(await page.$$eval('tbody tr:not(.total)', (r) => r.length), 2);
  });

  await t.test('missing records are a plain 404', async () => {
    for (const route of ['/api/print/experience/99', '/api/print/relieving/99', '/api/print/salary/99', '/api/print/letter/99']) {
      const res = await open(b, server, token, route);
      assert.equal(res.status(), 404, route);
      assert.equal(await page.evaluate(() => document.body.innerText.trim()), '404 page not found', route);
    }
  });

  await t.test('switches of the settings page', async () => {
    await save(server, token, 'settings', {
      ...ids.settings,
      printShowHeader: false, printShowLogo: false, printShowFooter: false,
      exitShowConduct: false, exitShowServicePeriod: false,
      salaryShowPF: false, salaryShowESI: false, salaryShowTDS: false, salaryShowAdvance: false, salaryShowSignature: false,
      salaryShowBank: false, salaryShowPAN: false, salaryShowUAN: false,
      printPageSize: 'A5', printOrientation: 'landscape', printMarginMM: 8
    });
    await open(b, server, token, `/api/print/experience/${ids.exitId}`);
    let body = await text(page, '.qm-sheet');
    assert.equal(await page.$('header, .qm-logo, .qm-foot'), null);
    assert.ok(body.includes('in the Accounts department.'), body);
    assert.ok(!body.includes('2019-04-01') && !body.includes('conduct'), body);
    let shot = await capture(page, 'experience-switches');
    assert.deepEqual([shot.width, shot.height], [595, 420]);  // A5 landscape

    await open(b, server, token, `/api/print/salary/${ids.payrollId}`);
    body = await text(page, '.qm-sheet');
    assert.ok(body.includes('Basic Salary 30000.00 Other Deduction 100.00'), body);
    assert.ok(body.includes('HRA 8000.00 Loan 500.00'), body);
    assert.ok(body.includes('Allowance 3000.00 Professional Tax 200.00'), body);
    assert.ok(body.includes('Bonus / Incentive 1000.00 / 500.00 Other Deduction 100.00'), body);
    for (const gone of ['Bank Account', 'UAN', 'Employee Acknowledgement', 'computer-generated']) assert.ok(!body.includes(gone), gone);
    assert.equal(await page.$('.qm-logo'), null);
    assert.ok(body.includes(COMPANY.name), 'the slip keeps its company block');
    shot = await capture(page, 'salary-slip-switches');
    assert.deepEqual([shot.width, shot.height], [595, 420]);
  });

  await t.test('what users typed stays text', async () => {
    const evil = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>';
    await save(server, token, 'settings', {
      ...ids.settings, experienceLetterTitle: evil, salarySlipTitle: evil, salarySlipFooter: evil,
      printPageSize: 'A4;}body{display:none', printOrientation: 'portrait}</style><b id=pwned>'
    });
    const st = await state(server, token);
    await save(server, token, 'employees', { ...st.employees[0], name: evil, designation: evil, code: 'EMP"1\'' });
    await save(server, token, 'documents', { ...st.documents[0], subject: evil, notes: evil + '\nsecond line', fromTo: evil });
    for (const route of [`/api/print/experience/${ids.exitId}`, `/api/print/relieving/${ids.exitId}`,
      `/api/print/salary/${ids.payrollId}`, `/api/print/letter/${ids.documentId}`, '/api/print/salary-master?month=2025-05']) {
      await open(b, server, token, route);
      const r = await page.evaluate(() => ({
        pwned: window.__pwned, injected: document.querySelectorAll('img[src="x"], script, #pwned').length,
        hidden: getComputedStyle(document.body).display === 'none', text: document.body.innerText
      }));
      assert.equal(r.pwned, undefined, route);
      assert.equal(r.injected, 0, route);
      assert.equal(r.hidden, false, route);
      assert.ok(r.text.includes('<img src=x onerror="window.__pwned=1">'), `${route} shows the text as typed`);
    }
    await open(b, server, token, `/api/print/letter/${ids.documentId}`);
    await capture(page, 'letter-hostile');
    assert.deepEqual(b.errors, []);
  });
});
