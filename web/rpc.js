// rpc.js - talking to the router's RPC host: login and logout, calls of
// wg_client methods in the bus shape, and file uploads.

const SESSION_KEY = 'wg_client.session';

// A failed exchange with the host itself (no answer, bad session, ...).
export class HostError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code;
  }
  get sessionEnded() {
    return this.code === -32001;
  }
}

// A method that answered err_code: its own message is what the user sees.
export class MethodError extends Error {
  constructor(method, code, message) {
    super(message || 'Unknown error');
    this.method = method;
    this.code = code;
  }
}

let nextId = 1;
let onSessionEnded = () => {};

export function whenSessionEnds(handler) {
  onSessionEnded = handler;
}

export function session() {
  return sessionStorage.getItem(SESSION_KEY) || '';
}

async function post(body) {
  let response;
  try {
    response = await fetch('/rpc', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
      cache: 'no-store',
    });
  } catch (failure) {
    throw new HostError('The router does not answer. Check the connection.', 0);
  }
  let answer;
  try {
    answer = await response.json();
  } catch (failure) {
    throw new HostError(`The router sent an unreadable answer (HTTP ${response.status}).`, 0);
  }
  if (answer.error) {
    const error = new HostError(answer.error.message || 'Request refused', answer.error.code);
    error.data = answer.error.data;
    if (error.sessionEnded) {
      sessionStorage.removeItem(SESSION_KEY);
      onSessionEnded(error);
    }
    throw error;
  }
  return answer.result;
}

export async function login(password) {
  const result = await post({ jsonrpc: '2.0', id: nextId++, method: 'login', params: { password } });
  sessionStorage.setItem(SESSION_KEY, result[1].session);
  return result[1];
}

export async function logout() {
  const token = session();
  sessionStorage.removeItem(SESSION_KEY);
  if (token) {
    await post({ jsonrpc: '2.0', id: nextId++, method: 'logout', params: { session: token } })
      .catch(() => {});
  }
}

// Calls one method; resolves with its result object, rejects with a
// MethodError when the method answered err_code.
export async function call(method, params = {}) {
  const result = await post({
    jsonrpc: '2.0',
    id: nextId++,
    method: 'call',
    params: [session(), 'wg_client', method, params],
  });
  const answer = result[1] || {};
  if (answer.err_code !== undefined) {
    throw new MethodError(method, answer.err_code, answer.err_msg);
  }
  return answer;
}

// Places a file into the router's upload folder under its own name.
export async function upload(file) {
  const form = new FormData();
  form.append('session', session());
  form.append('file', file, file.name);
  let response;
  try {
    response = await fetch('/upload', { method: 'POST', body: form, cache: 'no-store' });
  } catch (failure) {
    throw new HostError('The router does not answer. Check the connection.', 0);
  }
  const answer = await response.json().catch(() => ({}));
  if (response.status === 403) {
    sessionStorage.removeItem(SESSION_KEY);
    const error = new HostError('Your session has ended. Log in again.', -32001);
    onSessionEnded(error);
    throw error;
  }
  if (!response.ok || !answer.result) {
    const reason = answer.error && answer.error.message ? answer.error.message : `HTTP ${response.status}`;
    throw new HostError(`The upload was refused: ${reason}.`, 0);
  }
  return answer.result;
}
