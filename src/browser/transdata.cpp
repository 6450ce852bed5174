/*
 * One shared instance keeps a key-to-text store and forwards every setData call as _sig_trigger,
 * whether or not the key was already stored.
 */
#include "browser/transdata.h"

TransData *TransData::getInstance()
{
    static TransData *instance = new TransData;
    return instance;
}

void TransData::setData(QString Key, QString Key1, QString data)
{
    const auto stored = m_store.find(Key);
    if (stored != m_store.end())
        *stored = data;
    emit _sig_trigger(Key, Key1, data);
}

void TransData::removeData(QString Key)
{
    m_store.remove(Key);
}

bool TransData::isExist(QString dataKey)
{
    return m_store.contains(dataKey);
}
