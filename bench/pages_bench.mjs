// The HR pages over large stores, in chromium: the employee master with
// 20,000 employees at 200 locations and its search redraw, the payroll page
// with 20,000 records of one month, and attendance for 2,000 employees with
// a year of marks. Each figure is the drawing function's own work (the
// markup built from the state), printed beside the browser's parse and
// layout of that markup. Figures only; nothing here passes or fails.
//
//   QMK_BINARY=build-bench/quillmark node bench/pages_bench.mjs
import { editStore, openBrowser, setupCompany, startServer, tempDir } from '../tests/e2e/helpers.mjs';
import { measure } from './page_timing.mjs';

const FIRST = ['Amit', 'Priya', 'Rahul', 'Sunita', 'Vikram', 'Anjali', 'Suresh', 'Kavita', 'Rajesh', 'Pooja', 'Manoj', 'Neha',
  'Arun', 'Deepa', 'Sanjay', 'Meena', 'Ravi', 'Geeta', 'Ajay', 'Lata'];
const LAST = ['Sharma', 'Verma', 'Gupta', 'Singh', 'Kumar', 'Patel', 'Yadav', 'Mishra', 'Joshi', 'Rao', 'Nair', 'Iyer',
  'Das', 'Reddy', 'Pillai', 'Chauhan', 'Thakur', 'Pandey', 'Sinha', 'Bose'];
const MARKS = ['Present', 'Present', 'Present', 'Present', 'Present', 'Present', 'Late', 'Absent', 'Leave', 'Half-day'];
const MONTH = '2025-05';

function pad(n, w) {
  return String(n).padStart(w, '0');
}

function locations(n) {
  return Array.from({ length: n }, (_, i) => ({
    id: i + 1, code: 'UNIT' + pad(i + 1, 3), name: `Site ${i + 1} ${LAST[i % LAST.length]} Nagar`, type: 'Project Site',
    zone: `Zone ${1 + (i % 9)}`, state: 'Bihar', district: 'Patna', address: '', manager: '', phone: '', active: i % 17 !== 5,
    createdAt: '', updatedAt: ''
  }));
}

function employees(n, locs) {
  return Array.from({ length: n }, (_, i) => ({
    id: i + 1, code: 'EMP' + pad(i + 1, 4), name: `${FIRST[i % 20]} ${LAST[Math.floor(i / 20) % 20]} ${i + 1}`,
    designation: 'Machine Operator', department: 'Production', workLocationId: 1 + (i % locs), employmentType: 'Permanent',
    reportingManager: 'Plant Head', joiningDate: '2021-04-01', phone: '98765' + pad(i % 100000, 5),
    email: `staff${i + 1}@example.in`, bankAccount: '0012345678901', ifsc: 'SBIN0001234', pan: '', uan: '',
    monthlySalary: 18000 + (i % 50) * 250, status: i % 10 === 9 ? 'Inactive' : 'Active', createdAt: '', updatedAt: ''
  }));
}

function payroll(emps) {
  return emps.map((e, i) => ({
    id: i + 1, employeeId: e.id, monthYear: MONTH, totalDays: 31, payableDays: 30, basic: e.monthlySalary, hra: 2000,
    allowance: 500, bonus: 0, overtime: 0, incentive: 0, arrears: 0, pf: 1800, esi: 150, tds: 0, advance: 0, loan: 0,
    professionalTax: 200, otherDeduction: 0, netPay: e.monthlySalary + 350, sentStatus: i % 3 ? 'Not Sent' : 'Sent',
    source: 'Manual Entry', sourceFile: '', sourceSheet: '', generatedAt: ''
  }));
}

// Every working day of 2025 (about 300) for each employee.
function marks(emps) {
  const out = [];
  const days = [];
  for (let d = new Date(2025, 0, 1); d.getFullYear() === 2025; d.setDate(d.getDate() + 1)) {
    if (d.getDay() !== 0) days.push(`${d.getFullYear()}-${pad(d.getMonth() + 1, 2)}-${pad(d.getDate(), 2)}`);
  }
  for (const e of emps) {
    days.forEach((date, j) => {
      out.push({ id: out.length + 1, employeeId: e.id, date, status: MARKS[(e.id + j) % MARKS.length], checkIn: '09:30',
        checkOut: '18:00', remarks: '', updatedAt: '' });
    });
  }
  return out;
}

// A server over a store file written here, signed in through test mode.
async function serverWith(fill) {
  const dataDir = tempDir('qmk-bench-pages-');
  let server = await startServer({ dataDir });
  await setupCompany(server);
  await server.stop();
  editStore(dataDir, (s) => {
    fill(s);
    s.seq = { ...(s.seq || {}), employee: s.employees.length, 'work-location': s.workLocations.length,
      payroll: (s.payroll || []).length, attendance: (s.attendance || []).length };
  });
  server = await startServer({ dataDir, testMode: true });
  const b = await openBrowser({ width: 1366, height: 768 });
  await b.page.goto(server.url + '/');
  await b.page.waitForSelector('#sidebar', { timeout: 120000 });
  return { server, b };
}

const big = await serverWith((s) => {
  s.workLocations = locations(200);
  s.employees = employees(20000, 200);
  s.payroll = payroll(s.employees);
});
await measure(big.b.page, 'employees, 20,000 at 200 locations', "state.page = 'employees'; pageSearch = '';", '() => employeesPage()', 250);
await measure(big.b.page, 'employees, search redraw', "state.page = 'employees'; pageSearch = 'sharma';", '() => employeesPage()', 250);
await measure(big.b.page, 'payroll, 20,000 records of a month', `state.page = 'payroll'; pageSearch = ''; payrollView.month = '${MONTH}';`,
  '() => payrollPage()', 250);
await big.b.close();
await big.server.stop();

const year = await serverWith((s) => {
  s.workLocations = locations(20);
  s.employees = employees(2000, 20);
  s.attendance = marks(s.employees);
  console.log(`attendance store: ${s.attendance.length} marks`);
});
await measure(year.b.page, 'attendance, 2,000 staff, a year', `state.page = 'attendance'; attendanceView.month = '${MONTH}';`,
  '() => attendancePage()', 400);
await year.b.close();
await year.server.stop();
