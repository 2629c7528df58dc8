// rpc.js - talking to the router's RPC host: login and logout, calls of
// wg_client methods in the bus shape, the host's own key calls, and file
// uploads. Every request is JSON posted with its content type; secrets go
// only in request bodies, never in a URL.

const SESSION_KEY = 'wg_client.session';
const NO_ANSWER = 'The router does not answer — check the connection to the router and try again.';

// A failed exchange with the host itself (no answer, bad session, a
// method the host does not offer, ...).
export class HostError extends Error {
  constructor(message, code, method = '') {
    super(message);
    this.code = code;
    this.method = method;
  }
  get sessionEnded() {
    return this.code === -32001;
  }
}

// A method that answered err_code. context names what the call was about
// ({provider, group}), so its failure can be told in those words.
export class MethodError extends Error {
  constructor(method, answer, context = {}) {
    super(answer.err_msg || 'Unknown error');
    this.method = method;
    this.code = answer.err_code;
    this.detail = typeof answer.err_detail === 'string' ? answer.err_detail : '';
    this.context = context;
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

function endSession(error) {
  sessionStorage.removeItem(SESSION_KEY);
  onSessionEnded(error);
}

async function post(method, params) {
  let response;
  try {
    response = await fetch('/rpc', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ jsonrpc: '2.0', id: nextId++, method, params }),
      cache: 'no-store',
    });
  } catch (failure) {
    throw new HostError(NO_ANSWER, 0, method);
  }
  let answer;
  try {
    answer = await response.json();
  } catch (failure) {
    throw new HostError(`The router sent an answer the page cannot read (HTTP ${response.status}) — reload the page.`, 0, method);
  }
  if (answer.error) {
    const error = new HostError(answer.error.message || 'Request refused', answer.error.code, method);
    error.data = answer.error.data;
    if (error.sessionEnded) endSession(error);
    throw error;
  }
  return answer.result;
}

// The object of a bus-shaped answer [0, {...}]; a plain object as it is.
function answerObject(result) {
  return Array.isArray(result) ? result[1] || {} : result || {};
}

export async function login(password) {
  const answer = answerObject(await post('login', { password }));
  sessionStorage.setItem(SESSION_KEY, answer.session);
  return answer;
}

export async function logout() {
  const token = session();
  sessionStorage.removeItem(SESSION_KEY);
  if (token) await post('logout', { session: token }).catch(() => {});
}

// Calls one method; resolves with its result object, rejects with a
// MethodError when the method answered err_code.
export async function call(method, params = {}, context = {}) {
  const answer = answerObject(await post('call', [session(), 'wg_client', method, params]));
  if (answer.err_code !== undefined) throw new MethodError(method, answer, context);
  return answer;
}

// A call the host answers itself (keypair, pubkey), with the session
// among its params.
export async function hostCall(method, params = {}) {
  return answerObject(await post(method, { session: session(), ...params }));
}

// Places a file into the router's upload folder under its own name.
export async function upload(file, name = file.name) {
  const form = new FormData();
  form.append('session', session());
  form.append('file', file, name);
  let response;
  try {
    response = await fetch('/upload', { method: 'POST', body: form, cache: 'no-store' });
  } catch (failure) {
    throw new HostError(NO_ANSWER, 0, 'upload');
  }
  const answer = await response.json().catch(() => ({}));
  const refusal = answer.error && answer.error.message ? answer.error.message : '';
  // 403 is also the answer to a page that is not the router's own; only
  // the session's refusal sends the user back to the login.
  if (response.status === 403 && (!refusal || /log in/i.test(refusal))) {
    const error = new HostError('Your session has ended. Log in again.', -32001, 'upload');
    endSession(error);
    throw error;
  }
  if (!response.ok || !answer.result) {
    throw new HostError(`The router refused the file: ${refusal || `HTTP ${response.status}`}.`, 0, 'upload');
  }
  return answer.result;
}
